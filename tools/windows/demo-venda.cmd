@echo off
rem Uma venda de demonstracao no emulador embutido (COM1=EMULADOR), numa
rem pasta so dela em %TEMP%: um tamiro.exe por comando, como o PDV faz.
rem Mostra o Status.txt de cada comando e, no fim, a bobina.
rem
rem   demo-venda.cmd [PASTA]     (sem PASTA: uma pasta nova em %TEMP%)
rem
rem Aberto do Explorador (duplo clique), o cmd.exe que o roda tem /c na
rem linha de comando e fecha a janela ao terminar: entao o script espera
rem uma tecla antes de sair, para que se leia o que ele mostrou.
setlocal EnableDelayedExpansion
set "PACOTE=%~dp0"
set "PASTA=%~1"
set "CHAMADA=!cmdcmdline!"
set "ESPERA="
if not "!CHAMADA:/c=!"=="!CHAMADA!" set "ESPERA=1"
if "%PASTA%"=="" set "PASTA=%TEMP%\tamiro-demo-%RANDOM%%RANDOM%"
set "SAIDA=2"
if exist "%PASTA%\TAMIRO.INI" (
  echo A pasta %PASTA% ja tem um TAMIRO.INI: escolha outra.
  goto :fim
)
if not exist "%PASTA%" mkdir "%PASTA%"
if not exist "%PASTA%\" (
  echo Nao foi possivel criar a pasta %PASTA%.
  goto :fim
)
cd /d "%PASTA%"

rem O perfil, uma linha por vez (o redirecionamento na frente: "=1>" no fim
rem da linha seria o redirecionamento da saida 1).
>TAMIRO.INI echo [CONFIG]
>>TAMIRO.INI echo NUMPORTA=0
>>TAMIRO.INI echo PATH=DEFAULT
>>TAMIRO.INI echo ModoEscrita=1
>>TAMIRO.INI echo [PORTAS]
>>TAMIRO.INI echo COM1=EMULADOR
>>TAMIRO.INI echo [TORVI]
>>TAMIRO.INI echo INICIODIA=0
>>TAMIRO.INI echo TOTSUPR=00000000000000
>>TAMIRO.INI echo DATARED=000000
>>TAMIRO.INI echo [CHEQUE]
>>TAMIRO.INI echo MOEDASING=Real
>>TAMIRO.INI echo MOEDAPLU=Reais

echo Pasta da demonstracao: %PASTA%
echo.
rem Abre o cupom; dois itens (codigo, descricao, aliquota, quantidade,
rem valor unitario em centavos, desconto do item); o total sem desconto;
rem 60,00 em dinheiro; fecha o cupom com uma mensagem.
call :comando "00|"
call :comando "09|7891000100103|ARROZ TIPO 1 5KG             |01|0002|00002500|0250|"
call :comando "09|7891000200200|FEIJAO PRETO 1KG             |01|0001|00000890|0000|"
call :comando "32|d|XX000000000000|"
call :comando "72|01|00000000006000|"
call :comando "34|OBRIGADO PELA PREFERENCIA|"
echo.
echo Bobina (%PASTA%\torvi-paper.txt):
type torvi-paper.txt
echo.
set "SAIDA=0"
echo A bobina ao vivo desta impressora: "%PACOTE%torvi-emu.exe" web --db "%PASTA%\torvi-emu.db" --paper "%PASTA%\torvi-paper.txt"
echo A impressora desta demonstracao (torvi-emu.db e torvi-paper.txt) esta na pasta %PASTA%

:fim
if defined ESPERA (
  echo.
  echo Pressione qualquer tecla para fechar.
  pause >nul
)
exit /b %SAIDA%

rem Um comando: o TamiRO.cmd e ESC, 0xFB, o texto e ESC (inicio.bin e
rem fim.bin do pacote em volta do texto); depois o tamiro.exe e o Status.txt.
:comando
set "TEXTO=%~1"
del /q TamiRO.cmd Status.txt texto.txt 2>nul
<nul set /p "=!TEXTO!" > texto.txt
copy /b "%PACOTE%inicio.bin" + texto.txt + "%PACOTE%fim.bin" TamiRO.cmd >nul
"%PACOTE%tamiro.exe" >nul
set "SAIDA=!ERRORLEVEL!"
set "STATUS=(sem Status.txt)"
if exist Status.txt for /f "usebackq delims=" %%s in ("Status.txt") do set "STATUS=%%s"
echo !TEXTO!  Status.txt: !STATUS!  (saida !SAIDA!)
del /q texto.txt 2>nul
exit /b 0
