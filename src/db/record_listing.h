#pragma once
#include "db/db_command_line.h"

/// oskiver-db list DATABASE: the messages of a database, then the count.
int ListDatabase(const DbInvocation& invocation);

/// oskiver-db posts [--last N] [TWSMF]: the posts of the game's message file,
/// with the players' names from the twdata.dat beside it.
int ShowPosts(const DbInvocation& invocation);
