// torvi-emu's live view in a real browser: Debian's chromium, headless,
// driven by puppeteer-core. Starts `torvi-emu web` in a fresh point-of-sale
// directory whose profile names the built-in emulator (EMULADOR), runs the
// README's demo sale with tamiro, and checks what the page shows:
//   - the coupon's items and total within 1 s of the last run;
//   - "Paper out" pressed on the page: the next tamiro run is refused with
//     006128001 (error 10, end of paper); "New paper roll" clears it;
//   - "Open drawer": the state says the drawer is open.
// Saves screenshots of the page after the sale (desktop and phone widths).
//
//   node live_view.mjs TAMIRO TORVI_EMU OUT_DIR [DOCS_PNG]
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [tamiro, torviEmu, outDir, docsPng] = process.argv.slice(2).map((p) => p && path.resolve(p));
if (!tamiro || !torviEmu || !outDir) {
  console.error('usage: node live_view.mjs TAMIRO TORVI_EMU OUT_DIR [DOCS_PNG]');
  process.exit(2);
}
fs.mkdirSync(outDir, {recursive: true});

let passed = 0;
let failed = 0;
function check(ok, what) {
  if (ok) {
    passed++;
    console.log('ok: ' + what);
  } else {
    failed++;
    console.log('FAILED: ' + what);
  }
}

// The point-of-sale directory, as the README's sale makes it.
const pos = fs.mkdtempSync(path.join(os.tmpdir(), 'tamiro-browser-'));
fs.writeFileSync(path.join(pos, 'TAMIRO.INI'),
                 ['[CONFIG]', 'NUMPORTA=0', 'PATH=DEFAULT', 'ModoEscrita=1', '[TORVI]',
                  'INICIODIA=0', 'TOTSUPR=00000000000000', 'DATARED=000000', '[PORTAS]',
                  'COM1=EMULADOR', ''].join('\r\n'));

function run(command) {
  fs.writeFileSync(path.join(pos, 'TamiRO.cmd'), Buffer.from('\x1b\xfb' + command + '\x1b', 'latin1'));
  try {
    execFileSync(tamiro, [], {cwd: pos, stdio: 'ignore', timeout: 60000});
  } catch (e) {
    // tamiro's exit status is 1 when it carried out a command.
  }
  return fs.readFileSync(path.join(pos, 'Status.txt'), 'latin1');
}

const sale = [
  '00|',
  '09|7891000315507|ARROZ TIPO 1 5KG             |01|0002|00002490|0000|',
  '09|7896005800012|CAFE TORRADO 500G            |02|0001|00001590|1000|',
  '32|d|00000000000000|',
  '72|01|00000000010000|',
  '34|OBRIGADO PELA PREFERENCIA|',
];

// The view, on a free port of the loopback.
const server = spawn(torviEmu, ['web', '--listen', '127.0.0.1:0'], {cwd: pos});
let serverOut = '';
server.stdout.on('data', (d) => { serverOut += d; });
server.stderr.on('data', (d) => { serverOut += d; });
const url = await new Promise((resolve, reject) => {
  const timer = setTimeout(() => reject(new Error('no URL from torvi-emu web: ' + serverOut)), 10000);
  const look = () => {
    const m = serverOut.match(/live view on (http:\S+)/);
    if (m) {
      clearTimeout(timer);
      resolve(m[1]);
    } else {
      setTimeout(look, 20);
    }
  };
  look();
});
console.log('view: ' + url + ' in ' + pos);

const userData = fs.mkdtempSync(path.join(os.tmpdir(), 'tamiro-chromium-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
              '--disable-background-networking', '--disable-component-update', '--disable-sync',
              '--user-data-dir=' + userData];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args,
  defaultViewport: {width: 1280, height: 1000},
});

const text = (page, selector) => page.$eval(selector, (e) => e.textContent);
async function within(ms, test) {
  const start = Date.now();
  for (;;) {
    if (await test()) return Date.now() - start;
    if (Date.now() - start > ms) return -1;
    await new Promise((r) => setTimeout(r, 10));
  }
}

try {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('requestfailed', (r) => { if (!r.url().endsWith('/events')) problems.push(r.url()); });
  await page.goto(url, {waitUntil: 'load'});
  check(await within(5000, async () => (await text(page, '#link')) === 'live') >= 0,
        'the page opens its event stream');

  for (const command of sale) {
    const status = run(command);
    if (status !== '006000000') check(false, command + ' gave ' + status);
  }
  const saleMs = await within(1000, async () => {
    const roll = await text(page, '#paper');
    return roll.includes('ARROZ TIPO 1 5KG') && roll.includes('CAFE TORRADO 500G') &&
           /TOTAL R\$ +64,11/.test(roll) && (await text(page, '#state')).includes('64,11');
  });
  check(saleMs >= 0, 'the items and the total 64,11 are on the page within 1 s of the last run' +
                         (saleMs >= 0 ? ' (' + saleMs + ' ms)' : ''));
  check(await page.$$eval('#paper .cut', (cuts) => cuts.length) >= 2,
        'the roll is cut between documents');
  await page.screenshot({path: path.join(outDir, 'live-view-after-sale.png'), fullPage: true});
  if (docsPng) await page.screenshot({path: docsPng});

  await page.click('#fault-paper-out');
  check(await within(1000, async () => (await text(page, '#pill-paper')) === 'paper out') >= 0,
        '"Paper out" pressed: the page shows the paper out');
  check(run('00|') === '006128001', 'the next tamiro run is refused with 006128001 (end of paper)');
  await page.click('#fault-paper-ok');
  check(await within(1000, async () => (await text(page, '#pill-paper')) === 'paper ok') >= 0,
        '"New paper roll" pressed: the paper is back');
  check(run('00|') === '006000000', 'then a coupon opens again');
  check(run('14|') === '006000000', 'and is cancelled');

  await page.click('#drawer-open');
  const drawerMs = await within(1000, async () =>
    (await text(page, '#pill-drawer')) === 'drawer open' &&
    (await page.$eval('#state', (e) => e.dataset.drawer)) === 'open');
  check(drawerMs >= 0, '"Open drawer" pressed: the state shows the drawer open' +
                           (drawerMs >= 0 ? ' (' + drawerMs + ' ms)' : ''));
  const stateText = execFileSync(torviEmu, ['state'], {cwd: pos}).toString();
  check(stateText.includes('drawer open'), 'torvi-emu state agrees: the drawer is open');
  await page.click('#drawer-close');
  check(await within(1000, async () => (await text(page, '#pill-drawer')) === 'drawer shut') >= 0,
        '"Close drawer" pressed: the drawer is shut');

  // A phone's width: the roll's 48 columns fit without a sideways scroll.
  await page.setViewport({width: 390, height: 844, deviceScaleFactor: 2});
  await new Promise((r) => setTimeout(r, 200));
  const widths = await page.$eval('#paper', (e) => [e.scrollWidth, e.clientWidth]);
  const pageWidth = await page.evaluate(() => document.documentElement.scrollWidth);
  check(widths[0] <= widths[1] + 1 && pageWidth <= 390,
        'on a phone the roll is 48 columns without a sideways scroll (roll ' + widths.join(' in ') +
            ' px, page ' + pageWidth + ' px)');
  await page.screenshot({path: path.join(outDir, 'live-view-phone.png')});
  check(problems.length === 0, 'no script error, no request failed' +
                                   (problems.length ? ': ' + problems.join('; ') : ''));
} catch (e) {
  check(false, 'the browser test ran to its end: ' + e.stack);
} finally {
  await browser.close();
  server.kill('SIGTERM');
  await new Promise((r) => server.once('exit', r));
  fs.rmSync(userData, {recursive: true, force: true});
  if (failed === 0) fs.rmSync(pos, {recursive: true, force: true});
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
