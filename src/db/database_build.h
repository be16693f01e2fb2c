#pragma once
#include "db/db_command_line.h"

/// `oskiver-db build TEXT DATABASE`: reads the text of messages and writes
/// the database from it in a new file beside the old one, which replaces the
/// old one whole only once it is complete; any failure leaves the old
/// database as it was and no new file behind.  Gives the command's exit code
/// (kCommandDone, kCommandFailed), its words written on the standard output
/// and error.
int BuildDatabase(const DbInvocation& invocation);
