@echo off
rem Shows the knowledge panel against a knowledge service: run-demo.cmd SERVICE_URL [options]
rem Options (all are passed on): --language zh^|en, --tenant CODE, --erp ACCOUNT, --app-id ID, --device-id ID,
rem --ca-file PEM, --screenshot PNG, --screenshot-timeout SECONDS, --help
if "%~1"=="" (
    echo usage: run-demo.cmd SERVICE_URL [options]
    echo   e.g. run-demo.cmd https://127.0.0.1:8443/ --ca-file "%~dp0standin\authority.pem" --language zh
    exit /b 2
)
"%~dp0lumknowledge-demo.exe" --service-url %*
