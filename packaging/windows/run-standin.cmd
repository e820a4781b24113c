@echo off
rem Starts the bundled knowledge-service stand-in on https://127.0.0.1:8443/ (Python 3); Ctrl+C stops it.
rem Arguments are passed on to it: --port N, --signing-key TENANT=HEX, --quiet, --help
rem Python's launcher py.exe when it is installed (python.org's installer brings it), else python.exe.
where py >nul 2>nul || goto python
py -3 "%~dp0standin\run_standin.py" %*
exit /b %errorlevel%
:python
python "%~dp0standin\run_standin.py" %*
exit /b %errorlevel%
