@echo off
rem tw2002.bat: one scheduled run of Oskiver in a TradeWars 2002 game.
rem It waits a random while (up to MAXWAIT seconds), posts one message with
rem oskiver.exe and appends the run's output, with the dated line that
rem oskiver-db.exe log adds to it, to oskiver.log in the game's directory.
rem A log grown past MAXLOG bytes is first renamed oskiver.log.old (an older
rem one replaced), so the two stay small.  The exit code is the run's (0: the
rem message was posted), the Task Scheduler's "Last Run Result".
rem
rem Set the lines below to the game; the programs are the ones in this
rem batch file's own folder.
setlocal
set GAME=D:\BBS\TW2002
set RUN=F:-4 I:MSGS.DAT
set MAXWAIT=600
set MAXLOG=1000000

set LOG=%GAME%\oskiver.log
rem The random picks are seeded from the time of day: runs that start on the
rem same second of each hour draw neighbouring messages.  ping waits about a
rem second for each echo after the first.
set /a WAIT=%RANDOM% %% %MAXWAIT%
set /a ECHOES=%WAIT% + 1
if %WAIT% GTR 0 ping -n %ECHOES% 127.0.0.1 >nul
rem Without the game's directory there is no log either: exit code 1 alone.
if not exist "%GAME%\" exit /b 1
cd /d "%GAME%"
if exist "%LOG%" for %%L in ("%LOG%") do if %%~zL GTR %MAXLOG% move /y "%LOG%" "%LOG%.old" >nul
rem No blank before the "|": a run takes its command line as it stands, a
rem blank at its end part of the database's name.
"%~dp0oskiver.exe" %RUN%| "%~dp0oskiver-db.exe" log >>"%LOG%" 2>&1
rem The exit code of the pipe is that of oskiver-db.exe log, which gives back
rem the run's.  Not "if errorlevel 1": a run ended by Ctrl+C exits with
rem 3221225786, which is negative (-1073741510) to the batch file.
set CODE=%ERRORLEVEL%
if %CODE% NEQ 0 echo tw2002.bat: exit code %CODE%, no message surely posted>>"%LOG%"
exit /b %CODE%
