// Debian's chromium for the browser tests, started headless by
// puppeteer-core: CHROMIUM when set, else the first chromium on PATH, in a
// profile folder of its own (removed by close()), with the flags that keep
// it off the network. --no-sandbox only when the tests run as root, where
// chromium will not start without it.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

function executable() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir || '.', 'chromium');
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch (e) {
      // not here
    }
  }
  throw new Error('no chromium on PATH (or set CHROMIUM)');
}

// The browser, with a viewport of 1280 x 1000; close() ends it and removes
// its profile.
export async function launchChromium() {
  const userData = fs.mkdtempSync(path.join(os.tmpdir(), 'tamiro-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--user-data-dir=' + userData];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: executable(),
    headless: true,
    args,
    defaultViewport: {width: 1280, height: 1000},
  });
  return {
    browser,
    async close() {
      await browser.close();
      fs.rmSync(userData, {recursive: true, force: true});
    },
  };
}
