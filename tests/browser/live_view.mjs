// torvi-emu's live view in a real browser: Debian's chromium, headless,
// driven by puppeteer-core. Starts `torvi-emu web` in a fresh point-of-sale
// directory whose profile names the built-in emulator (EMULADOR), runs the
// README's demo sale with tamiro, and checks what the page shows:
//   - Portuguese by default (<html lang="pt-BR">), English with ?lang=en,
//     and the link between them; a favicon;
//   - the coupon's items and total within 1 s of the last run, and the
//     frames of the runs (from the printer's store);
//   - "Paper out" pressed on the page: the next tamiro run is refused with
//     006128001 (error 10, end of paper); "New paper roll" clears it;
//   - the roll follows the printing, unless the reader scrolled up;
//   - "Open drawer": the state says the drawer is open;
//   - on a phone's width the roll's 48 columns fit.
// Then `torvi-emu serve --web` beside a pseudo-terminal: the page lists the
// frames and shows the open coupon's item. Chromium is the one on PATH, or
// CHROMIUM.
// Saves screenshots of the page after the sale (desktop and phone widths)
// and beside the pseudo-terminal.
//
//   node live_view.mjs TAMIRO TORVI_EMU OUT_DIR [DOCS_PNG]
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {launchChromium} from './chromium.mjs';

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
const profile = (port) => ['[CONFIG]', 'NUMPORTA=0', 'PATH=DEFAULT', 'ModoEscrita=1', '[TORVI]',
                           'INICIODIA=0', 'TOTSUPR=00000000000000', 'DATARED=000000', '[PORTAS]',
                           'COM1=' + port, ''].join('\r\n');
// The printer's clock runs on from a morning, so that the sale meets no
// midnight whatever the host's time.
const morning = (dir) =>
  execFileSync(torviEmu, ['clock', 'set', '2024-03-15 09:00'], {cwd: dir, stdio: 'ignore'});
fs.writeFileSync(path.join(pos, 'TAMIRO.INI'), profile('EMULADOR'));
morning(pos);

// One tamiro run for `command` in `dir`, as the application makes it;
// gives Status.txt.
function run(command, dir = pos) {
  fs.writeFileSync(path.join(dir, 'TamiRO.cmd'), Buffer.from('\x1b\xfb' + command + '\x1b', 'latin1'));
  try {
    execFileSync(tamiro, [], {cwd: dir, stdio: 'ignore', timeout: 60000});
  } catch (e) {
    // tamiro's exit status is 1 when it carried out a command.
  }
  return fs.readFileSync(path.join(dir, 'Status.txt'), 'latin1');
}

const sale = [
  '00|',
  '09|7891000315507|ARROZ TIPO 1 5KG             |01|0002|00002490|0000|',
  '09|7896005800012|CAFE TORRADO 500G            |02|0001|00001590|1000|',
  '32|d|00000000000000|',
  '72|01|00000000010000|',
  '34|OBRIGADO PELA PREFERENCIA|',
];

// Starts torvi-emu with `words` in `dir`; resolves to the view's address
// once it says it.
function startEmu(words, dir) {
  const child = spawn(torviEmu, words, {cwd: dir});
  let said = '';
  child.stdout.on('data', (d) => { said += d; });
  child.stderr.on('data', (d) => { said += d; });
  const url = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no address from torvi-emu: ' + said)), 10000);
    const look = () => {
      const m = said.match(/live view on (http:\S+)/);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      } else {
        setTimeout(look, 20);
      }
    };
    look();
  });
  return {child, url};
}

async function stopEmu(emu) {
  emu.child.kill('SIGTERM');
  if (emu.child.exitCode === null) await new Promise((r) => emu.child.once('exit', r));
}

// The view, on a free port of the loopback.
const view = startEmu(['web', '--listen', '127.0.0.1:0'], pos);
const url = await view.url;
console.log('view: ' + url + ' in ' + pos);

const {browser, close: closeBrowser} = await launchChromium();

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
  check(await within(5000, async () => (await text(page, '#link')) === 'ao vivo') >= 0,
        'the page opens its event stream');
  check(await page.$eval('html', (e) => e.lang) === 'pt-BR' &&
            (await page.title()) === 'Emulador TORVI' &&
            (await text(page, '#fault-paper-out')) === 'Sem papel' &&
            (await text(page, '#roll-section h2')).startsWith('Bobina'),
        'Portuguese by default: <html lang="pt-BR">, the title, the buttons, the headings');
  const icon = await page.evaluate(async () => {
    const link = document.querySelector('link[rel="icon"]');
    const res = await fetch(link.href);
    return res.status + ' ' + res.headers.get('Content-Type');
  });
  check(icon === '200 image/svg+xml', 'the page has a favicon (' + icon + ')');

  for (const command of sale) {
    const status = run(command);
    if (status !== '006000000') check(false, command + ' gave ' + status);
  }
  const saleMs = await within(1000, async () => {
    const roll = await text(page, '#paper');
    return roll.includes('ARROZ TIPO 1 5KG') && roll.includes('CAFE TORRADO 500G') &&
           /TOTAL R\$ +64,11/.test(roll) && (await text(page, '#state')).includes('64,11') &&
           (await text(page, '#frames')).includes('147891000315507ARROZ');
  });
  check(saleMs >= 0, 'the items, the total 64,11 and the item\'s frame are on the page within 1 s of the last run' +
                         (saleMs >= 0 ? ' (' + saleMs + ' ms)' : ''));
  check(await page.$$eval('#paper .cut', (cuts) => cuts.length) >= 2,
        'the roll is cut between documents');
  await page.screenshot({path: path.join(outDir, 'live-view-after-sale.png'), fullPage: true});
  if (docsPng) await page.screenshot({path: docsPng});

  await page.click('#fault-paper-out');
  check(await within(1000, async () => (await text(page, '#pill-paper')) === 'sem papel') >= 0,
        '"Sem papel" pressed: the page shows the paper out');
  check(run('00|') === '006128001', 'the next tamiro run is refused with 006128001 (end of paper)');
  await page.click('#fault-paper-ok');
  check(await within(1000, async () => (await text(page, '#pill-paper')) === 'papel ok') >= 0,
        '"Bobina nova" pressed: the paper is back');
  // The roll follows the printing unless the reader scrolled up.
  const before = await page.$eval('#paper', (e) => e.scrollHeight);
  check(run('00|') === '006000000', 'then a coupon opens again');
  check(run('14|') === '006000000', 'and is cancelled');
  check(await within(1000, async () => page.$eval('#paper', (e, h) =>
          e.scrollHeight > h && e.scrollTop + e.clientHeight >= e.scrollHeight - 8, before)) >= 0,
        'the roll follows the printing');
  await page.$eval('#paper', (e) => { e.scrollTop = 0; });
  await within(500, async () => !(await page.$eval('#follow-note', (e) => e.hidden)));
  const height = await page.$eval('#paper', (e) => e.scrollHeight);
  run('00|');
  run('14|');
  await within(1000, async () => (await page.$eval('#paper', (e) => e.scrollHeight)) > height);
  check(await page.$eval('#paper', (e) => e.scrollTop === 0) &&
            !(await page.$eval('#follow-note', (e) => e.hidden)),
        'scrolled up, the roll stays where the reader put it, and says so');
  await page.$eval('#paper', (e) => { e.scrollTop = e.scrollHeight; });

  await page.click('#drawer-open');
  const drawerMs = await within(1000, async () =>
    (await text(page, '#pill-drawer')) === 'gaveta aberta' &&
    (await page.$eval('#state', (e) => e.dataset.drawer)) === 'open');
  check(drawerMs >= 0, '"Abrir gaveta" pressed: the state shows the drawer open' +
                           (drawerMs >= 0 ? ' (' + drawerMs + ' ms)' : ''));
  const stateText = execFileSync(torviEmu, ['state'], {cwd: pos}).toString();
  check(stateText.includes('drawer open'), 'torvi-emu state agrees: the drawer is open');
  await page.click('#drawer-close');
  check(await within(1000, async () => (await text(page, '#pill-drawer')) === 'gaveta fechada') >= 0,
        '"Fechar gaveta" pressed: the drawer is shut');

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
  await page.close();

  // English on request, by the page's own link.
  const english = await browser.newPage();
  await english.setViewport({width: 1280, height: 1000});
  await english.goto(url, {waitUntil: 'load'});
  await Promise.all([english.waitForNavigation({waitUntil: 'load'}), english.click('#language')]);
  // The state comes after the stream opens: wait for both.
  check(await within(5000, async () => (await text(english, '#link')) === 'live' &&
                                       (await text(english, '#pill-paper')) === 'paper ok') >= 0 &&
            english.url().endsWith('?lang=en') &&
            await english.$eval('html', (e) => e.lang) === 'en' &&
            (await english.title()) === 'TORVI emulator' &&
            (await text(english, '#fault-paper-out')) === 'Paper out' &&
            (await text(english, '#reductions')).includes('Gross') &&
            (await text(english, '#language')) === 'Português',
        'English with ?lang=en, reached by the page\'s link');
  await english.screenshot({path: path.join(outDir, 'live-view-english.png'), fullPage: true});
  await english.close();

  // Beside a pseudo-terminal server (serve --web): the last frames too.
  const line = fs.mkdtempSync(path.join(os.tmpdir(), 'tamiro-browser-pty-'));
  fs.writeFileSync(path.join(line, 'TAMIRO.INI'), profile('./ttyTORVI'));
  morning(line);
  const served = startEmu(['serve', '--link', './ttyTORVI', '--no-pacing', '--line-ms', '0',
                           '--quiet', '--web', '127.0.0.1:0'], line);
  try {
    const linePage = await browser.newPage();
    await linePage.setViewport({width: 1280, height: 1000});
    await linePage.goto(await served.url, {waitUntil: 'load'});
    await within(5000, async () => (await text(linePage, '#link')) === 'ao vivo');
    await within(5000, async () => fs.existsSync(path.join(line, 'ttyTORVI')));
    const opened = run('00|', line) === '006000000' &&
                   run('09|7891000315507|ARROZ TIPO 1 5KG             |01|0002|00002490|0000|',
                       line) === '006000000';
    check(opened, 'a coupon and an item through the pseudo-terminal');
    check(await within(1000, async () =>
            (await text(linePage, '#frames')).includes('147891000315507ARROZ')) >= 0,
          'serve --web: the page lists the item\'s frame');
    check(await within(1000, async () => (await text(linePage, '#document')).includes('ARROZ TIPO 1 5KG')) >= 0,
          'serve --web: the open coupon shows its item');
    await linePage.screenshot({path: path.join(outDir, 'live-view-serve.png'), fullPage: true});
    await linePage.close();
  } finally {
    await stopEmu(served);
    if (failed === 0) fs.rmSync(line, {recursive: true, force: true});
  }
} catch (e) {
  check(false, 'the browser test ran to its end: ' + e.stack);
} finally {
  await closeBrowser();
  await stopEmu(view);
  if (failed === 0) fs.rmSync(pos, {recursive: true, force: true});
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
