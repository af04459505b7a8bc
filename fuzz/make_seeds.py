#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora (fuzz/corpus/<target>/) from the test
suite's fixtures: command texts, replies, fiscal memory blocks, profiles.
Run it again after changing the fixtures; the corpora are checked in."""
import os
import sys

SEP = b"\xfe"
DC4, STX, ETX, NAK = b"\x14", b"\x02", b"\x03", b"\x15"
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def reply(body):
    return DC4 + STX + b"000000" + body + ETX + b"\x01\x02"


def item(tax=b"01", qty=b"0002", value=b"00002500", discount=b"0000"):
    return (b"09|" + b"7891234567895".ljust(13) + b"|" + b"ARROZ TIPO 1".ljust(29) + b"|" + tax +
            b"|" + qty + b"|" + value + b"|" + discount + b"|")


COMMANDS = [
    b"00|", b"01|", b"05|", b"06|", b"08|", b"08|0001|0010|I|", b"08|010120|311220|I|",
    item(), item(discount=b"0250"), b"13|", b"14|", b"16|", b"18|", b"19|",
    b"20|LINHA DE TEXTO|", b"21|", b"22|", b"23|", b"25|SU|00000000000150|",
    b"25|SA|00000000000150|", b"26|", b"27|", b"29|01|", b"30|", b"31|001|",
    b"32|d|XX000000000000|", b"34|OBRIGADO PELA PREFERENCIA|", b"35|21|", b"35|05|",
    b"35|00|", b"40|01|SANGRIA|", b"56|" + item()[3:], b"57|001|00000000012345|SAO PAULO|15032024|",
    b"58|Dolar|", b"59|Dolares|", b"62|55|", b"62|54|", b"66|", b"67|TEXTO|", b"69|",
    b"72|01|00000000006000|", b"99|",
]

BLOCKS = [
    b"\\IF10000012345612",
    b"R150123093000000001",
    b"A15012309450000000112.345.678/0001-90      123.456.789.110         ",
    b"Z160123220000010001\\000000012345\\000000000100\\000000000200\\T1700\\000000010000\\",
    b"R200123101000010002\rA20012310150001000299.999.999/0001-99      ISENTO                  "
    b"Z210123221000020002\\000000000055\\000000000000\\000000000000\\",
]

REGISTERS = b"\\".join([b"%014d" % (i * 1234) for i in range(40)])
STATUS = b"0" * 40

PROFILE = (b"[CONFIG]\r\nNUMPORTA=0\r\nPATH=DEFAULT\r\nModoEscrita=1\r\n[PORTAS]\r\nCOM1=EMULADOR\r\n"
           b"[TORVI]\r\nINICIODIA=1\r\nTOTSUPR=00000000000000\r\nDATARED=000000\r\n"
           b"[CHEQUE]\r\nMOEDASING=Real\r\nMOEDAPLU=Reais\r\n[FORMATO]\r\n001=01,02,03\r\n")


# "torvi-emu config show" of a printer fresh from the factory.
SET_UP = (b"; The TORVI emulator's set-up: torvi-emu config load FILE takes it back.\n"
          b"[printer]\nserial=EM00000001\nstore=0001\necf=001\n\n"
          b"; The owner's lines: three of 48 characters and one of 24, in quotes.\n"
          b"[header]\n"
          b'line1="          EMULADOR TORVI COMERCIO LTDA"\n'
          b'line2="          RUA DOS TESTES, 100 - CENTRO"\n'
          b'line3="                 SAO PAULO - SP"\n'
          b'line4=""\n\n'
          b"; T goods tax (ICMS), S service tax (ISS); empty: a free rate.\n"
          b"[tax_rates]\n01=T 18,00\n02=T 12,00\n03=T 07,00\n04=T 25,00\n05=S 05,00\n" +
          b"".join(b"%02d=\n" % k for k in range(6, 14)) +
          b"\n; Up to 15 characters; empty: a free method.\n[payment_methods]\n"
          b"01=DINHEIRO\n02=CHEQUE\n03=CARTAO CREDITO\n04=CARTAO DEBITO\n05=TICKET\n" +
          b"".join(b"%02d=\n" % k for k in range(6, 31)) +
          b"\n; 02 takes the withdrawals, 03 the supplies; empty: not named.\n[totalizers]\n"
          b"01=GAVETA\n02=SANGRIA\n03=SUPRIMENTO\n04=CONTRA-VALE\n" +
          b"".join(b"%02d=\n" % k for k in range(5, 9)))


def write(target, name, data):
    d = os.path.join(ROOT, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def main():
    for i, c in enumerate(COMMANDS):
        write("fuzz_command_file", "cmd%02d" % i, b"\x1b\xfb" + c + b"\x1b")
        write("fuzz_run", "cmd%02d" % i, c + SEP + reply(b"00") + SEP + reply(b"00\\" + REGISTERS))
    write("fuzz_command_file", "fs", b"\x1cjunk\xfb00|\x1c")
    write("fuzz_command_file", "incomplete", b"\x1b\xfb00|")
    write("fuzz_run", "startday", b"\x01" + b"00|" + SEP + reply(b"00") + SEP + NAK)
    write("fuzz_run", "download", b"08|" + SEP + SEP.join(reply(b"00" + b) for b in BLOCKS) +
          SEP + reply(b"67"))
    write("fuzz_run", "reduction", b"05|" + SEP + reply(REGISTERS) + SEP + reply(b"00") + SEP +
          reply(b"00\\15/03/24"))
    write("fuzz_run_emulator", "sale", SEP.join([b"00|", item(), item(discount=b"0250"),
                                                 b"32|d|XX000000000000|", b"72|01|00000000006000|",
                                                 b"34|OBRIGADO|"]))
    write("fuzz_run_emulator", "day", SEP.join([b"25|SU|00000000001000|", b"06|", b"05|", b"08|"]))
    write("fuzz_run_emulator", "queries", SEP.join([b"26|", b"27|", b"30|", b"35|21|"]))
    for i, c in enumerate(COMMANDS[::3]):
        write("fuzz_run_emulator", "cmd%02d" % i, c)
    write("fuzz_profile", "standard", PROFILE + SEP + b"TORVI" + SEP + b"TOTSUPR" + SEP +
          b"00000000000150")
    write("fuzz_profile", "comments", b";head\r\n[CONFIG]\r\nNUMPORTA=2 ; second\r\n;[TORVI]\r\n"
          b"INICIODIA=0#x\r\n" + SEP + b"torvi" + SEP + b"iniciodia" + SEP + b"1")
    write("fuzz_profile", "lastline", b"[CHEQUE]\nMOEDASING=Real" + SEP + b"CHEQUE" + SEP +
          b"MOEDASING" + SEP + b"Dolar")
    write("fuzz_reply_reader", "checked", b"\x01" + reply(b"00\\1234"))
    write("fuzz_reply_reader", "plain", b"\x00" + STX + b"000000" + REGISTERS + ETX + b"ab")
    write("fuzz_reply_reader", "nak", b"\x03" + NAK)
    write("fuzz_reply_reader", "noise", b"\x01\x00\x7f\xff" + reply(b"10"))
    write("fuzz_reply_reader", "noetx", b"\x01" + DC4 + STX + b"000000" + b"9" * 300)
    write("fuzz_reports", "download", b"\x00" + SEP.join(b"00" + b for b in BLOCKS) + SEP + b"67")
    write("fuzz_reports", "xreading", b"\x01" + b"00\\15/03/24" + SEP + b"00" + SEP + REGISTERS +
          SEP + REGISTERS)
    for n in range(2, 10):
        write("fuzz_reports", "query%d" % n, bytes([n]) + REGISTERS + SEP + b"00\\" + REGISTERS +
              SEP + STATUS)
    frames = [b"121", b"130", b"14" + b"7891234567895".ljust(13) + b"ARROZ".ljust(29) + b"00001000"
              b"0001000000000000" + b"01", b"18", b"25", b"2E", b"2F", b"241", b"221", b"2D0",
              b"2D1", b"34071", b"34077", b"34080", b"1A", b"1E", b"1D", b"26", b"2C", b"160"]
    write("fuzz_emulator_frame", "day", SEP.join(frames))
    for i, f in enumerate(frames):
        write("fuzz_emulator_frame", "f%02d" % i, f)
    write("fuzz_set_up", "shown", SET_UP)
    # Names whose quoting the writer must keep: blanks before them, quotes
    # at either end or inside.
    head, methods = SET_UP.split(b"[payment_methods]")
    methods, totalizers = methods.split(b"[totalizers]")
    methods = (methods.replace(b"05=TICKET", b'05="  TICKET"')
               .replace(b"04=CARTAO DEBITO", b'04=""VALE""').replace(b"06=", b'06="A "B" "'))
    totalizers = totalizers.replace(b"05=\n", b'05=" ""\n')
    write("fuzz_set_up", "quoted", head + b"[payment_methods]" + methods + b"[totalizers]" +
          totalizers)
    return 0


if __name__ == "__main__":
    sys.exit(main())
