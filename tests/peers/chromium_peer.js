#!/usr/bin/env node
// Headless Chromium as a test peer: opens a page, presses its Start button
// (the user gesture getDisplayMedia needs), prints every console line the page
// writes as one stdout line, and hands every stdin line to window.peerCommand.
// Exits when the page logs "DONE", when stdin closes, or on SIGTERM.
// Usage: chromium_peer.js <page file> [query string]
'use strict';
const path = require('path');
const fs = require('fs');
const os = require('os');
const readline = require('readline');
const { chromium } = require('playwright-core');

const page = path.resolve(process.argv[2]);
const query = process.argv[3] || '';
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'chromium-peer-'));

const args = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  // The signalling server's certificate is the test's own, on 127.0.0.1.
  '--ignore-certificate-errors',
  // Without it a loopback-only namespace gathers no candidates at all.
  '--allow-loopback-in-peer-connection',
  // libnice cannot resolve ".local" host candidates.
  '--disable-features=WebRtcHideLocalIpsWithMdns',
  '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
  '--auto-accept-this-tab-capture', '--auto-select-desktop-capture-source=Entire screen',
  // A page's WebAudio runs without a gesture, and never on the rig's own sound server.
  '--autoplay-policy=no-user-gesture-required', '--disable-audio-output',
];

let browser;
async function finish(code) {
  try { if (browser) await browser.close(); } catch (e) { /* already gone */ }
  fs.rmSync(profile, { recursive: true, force: true });
  process.exit(code);
}
process.on('SIGTERM', () => finish(0));

(async () => {
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium', headless: true, args,
  });
  const tab = browser.pages()[0] || await browser.newPage();
  tab.on('console', (message) => {
    const text = message.text();
    process.stdout.write(text.replace(/\n/g, ' ') + '\n');
    if (text === 'DONE') finish(0);
  });
  tab.on('pageerror', (error) => process.stdout.write('PAGEERROR ' + String(error).replace(/\n/g, ' ') + '\n'));
  const url = 'file://' + page + (query ? '?' + query : '');
  await tab.goto(url);
  await tab.click('#start');
  readline.createInterface({ input: process.stdin }).on('line', (line) => {
    tab.evaluate((command) => window.peerCommand(command), line)
      .catch((error) => process.stdout.write('COMMANDERROR ' + String(error).replace(/\n/g, ' ') + '\n'));
  }).on('close', () => finish(0));
})().catch((error) => {
  process.stdout.write('DRIVERERROR ' + String(error).replace(/\n/g, ' ') + '\n');
  finish(1);
});
