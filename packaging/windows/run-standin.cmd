@echo off
rem Starts the bundled knowledge-service stand-in on https://127.0.0.1:8443/ (Python 3); Ctrl+C stops it.
rem Arguments are passed on to it: --port N, --signing-key TENANT=HEX, --quiet, --help
setlocal
set "python=python"
where py >nul 2>nul && set "python=py -3"
%python% "%~dp0standin\run_standin.py" %*
