// The Windows package's live view in a real browser: torvi-emu.exe web and
// tamiro.exe under wine, Debian's chromium headless through puppeteer-core.
// In a fresh point-of-sale folder whose profile names the built-in emulator
// (COM1=EMULADOR), torvi-emu.exe serves the view on a free loopback port;
// the page is opened, tamiro.exe makes the demo sale, and the page must
// show, without being loaded again:
//   - both items and the total 57,65 on the roll (the emulator's own
//     printout, the same in any language of the page);
//   - the drawer opened from the page's button, as torvi-emu.exe state
//     then tells it (the token and the change through the view).
// Run by tests/platform/win32/run_under_wine.sh (case live-view), inside the
// wine sandbox, from a folder holding puppeteer-core's node_modules.
//
//   node windows_live_view.mjs PACKAGE_DIR WORK_DIR [SCREENSHOT]
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import {launchChromium} from './chromium.mjs';

const [pkg, work, screenshot] = process.argv.slice(2).map((p) => p && path.resolve(p));
if (!pkg || !work) {
  console.error('usage: node windows_live_view.mjs PACKAGE_DIR WORK_DIR [SCREENSHOT]');
  process.exit(2);
}
const wine = process.env.WINE || 'wine';
const tamiro = path.join(pkg, 'tamiro.exe');
const torviEmu = path.join(pkg, 'torvi-emu.exe');

let failed = 0;
function check(ok, what) {
  if (!ok) failed++;
  console.log((ok ? 'ok  ' : 'FAILED: ') + what);
}

const pos = fs.mkdtempSync(path.join(work, 'pdv-'));
fs.writeFileSync(path.join(pos, 'TAMIRO.INI'),
                 ['[CONFIG]', 'NUMPORTA=0', 'PATH=DEFAULT', 'ModoEscrita=1', '[PORTAS]',
                  'COM1=EMULADOR', '[TORVI]', 'INICIODIA=0', 'TOTSUPR=00000000000000',
                  'DATARED=000000', ''].join('\r\n'));
// The printer's clock runs on from a morning, so that the sale meets no
// midnight whatever the host's time.
execFileSync(wine, [torviEmu, 'clock', 'set', '2024-03-15 09:00'],
             {cwd: pos, stdio: 'ignore', timeout: 60000});

// One tamiro.exe run, as the application makes it; gives Status.txt.
function run(command) {
  fs.rmSync(path.join(pos, 'Status.txt'), {force: true});
  fs.writeFileSync(path.join(pos, 'TamiRO.cmd'),
                   Buffer.from('\x1b\xfb' + command + '\x1b', 'latin1'));
  try {
    execFileSync(wine, [tamiro], {cwd: pos, stdio: 'ignore', timeout: 60000});
  } catch (e) {
    // tamiro.exe's exit status is 1 when it carried out a command.
  }
  const status = path.join(pos, 'Status.txt');
  return fs.existsSync(status) ? fs.readFileSync(status, 'latin1') : '(no Status.txt)';
}

async function within(ms, test) {
  const start = Date.now();
  for (;;) {
    if (await test()) return true;
    if (Date.now() - start > ms) return false;
    await new Promise((r) => setTimeout(r, 20));
  }
}

// torvi-emu.exe web on a free port; its address once it says it.
const view = spawn(wine, [torviEmu, 'web', '--listen', '127.0.0.1:0'], {cwd: pos});
let said = '';
view.stdout.on('data', (d) => { said += d; });
view.stderr.on('data', (d) => { said += d; });
const url = await new Promise((resolve, reject) => {
  const start = Date.now();
  const look = () => {
    const m = said.match(/live view on (http:\/\/127\.0\.0\.1:\d+\/)/);
    if (m) return resolve(m[1]);
    if (Date.now() - start > 60000) return reject(new Error('no address from torvi-emu.exe: ' + said));
    setTimeout(look, 20);
  };
  look();
});
console.log('view: ' + url + ' in ' + pos);

const {browser, close: closeBrowser} = await launchChromium();

try {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.goto(url, {waitUntil: 'load'});
  const roll = () => page.$eval('#paper', (e) => e.textContent);
  check(await within(20000, async () => (await page.$eval('#state', (e) => e.textContent)) !== ''),
        'the page shows the printer\'s state');

  const sale = [
    '00|',
    '09|7891000100103|ARROZ TIPO 1 5KG             |01|0002|00002500|0250|',
    '09|7891000200200|FEIJAO PRETO 1KG             |01|0001|00000890|0000|',
    '32|d|XX000000000000|',
    '72|01|00000000006000|',
    '34|OBRIGADO PELA PREFERENCIA|',
  ];
  for (const command of sale) {
    const status = run(command);
    check(status === '006000000', command + ' gives ' + status);
  }
  check(await within(20000, async () => {
    const text = await roll();
    return text.includes('ARROZ TIPO 1 5KG') && text.includes('FEIJAO PRETO 1KG') &&
           /TOTAL R\$ +57,65/.test(text) && text.includes('OBRIGADO PELA PREFERENCIA');
  }), 'the roll on the page shows the sale: both items and the total 57,65');
  if (screenshot) await page.screenshot({path: screenshot, fullPage: false});

  await page.click('#drawer-open');
  const state = () => execFileSync(wine, [torviEmu, 'state'], {cwd: pos, encoding: 'latin1'});
  check(await within(20000, async () => /drawer open/.test(state())),
        'the page\'s button opened the drawer (torvi-emu.exe state says so)');
  check(problems.length === 0, 'no script error on the page' + (problems.length ? ': ' + problems : ''));
} finally {
  await closeBrowser();
  view.kill('SIGTERM');
  if (view.exitCode === null) await new Promise((r) => view.once('exit', r));
}
console.log(failed === 0 ? 'windows live view: passed' : 'windows live view: ' + failed + ' failed');
process.exit(failed === 0 ? 0 : 1);
