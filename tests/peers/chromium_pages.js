#!/usr/bin/env node
// One headless Chromium with several pages, each in a context of its own (its
// own storage and media), for tests that need many clients at once. Each page
// is opened with its query string and its Start button pressed; every console
// line is printed as "<page index> <line>", and a stdin line "<page index>
// <command>" goes to that page's window.peerCommand; "<page index> close-page"
// closes the page and its context, as a user closing the tab.
// Exits when stdin closes or on SIGTERM.
// Usage: chromium_pages.js <page file> <query string>...
'use strict';
const path = require('path');
const readline = require('readline');
const { chromium } = require('playwright-core');

const page = path.resolve(process.argv[2]);
const queries = process.argv.slice(3);

const args = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--ignore-certificate-errors', '--allow-loopback-in-peer-connection',
  '--disable-features=WebRtcHideLocalIpsWithMdns',
  '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
  // Pages in the background keep drawing their canvases at full rate.
  '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
  '--disable-backgrounding-occluded-windows',
];

let browser;
async function finish(code) {
  try { if (browser) await browser.close(); } catch (e) { /* already gone */ }
  process.exit(code);
}
process.on('SIGTERM', () => finish(0));

(async () => {
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  const contexts = [];
  const tabs = [];
  for (let i = 0; i < queries.length; ++i) {
    const context = await browser.newContext({ ignoreHTTPSErrors: true });
    const tab = await context.newPage();
    tab.on('console', (message) => process.stdout.write(i + ' ' + message.text().replace(/\n/g, ' ') + '\n'));
    tab.on('pageerror', (error) => process.stdout.write(i + ' PAGEERROR ' + String(error).replace(/\n/g, ' ') + '\n'));
    await tab.goto('file://' + page + (queries[i] ? '?' + queries[i] : ''));
    await tab.click('#start');
    contexts.push(context);
    tabs.push(tab);
  }
  readline.createInterface({ input: process.stdin }).on('line', (line) => {
    const space = line.indexOf(' ');
    const index = Number(line.slice(0, space));
    const command = line.slice(space + 1);
    if (!tabs[index])
      return;
    if (command === 'close-page') {
      const context = contexts[index];
      tabs[index] = null;
      context.close().then(() => process.stdout.write(index + ' PAGECLOSED\n'));
      return;
    }
    tabs[index].evaluate((c) => window.peerCommand(c), command)
      .catch((error) => process.stdout.write(index + ' COMMANDERROR ' + String(error).replace(/\n/g, ' ') + '\n'));
  }).on('close', () => finish(0));
})().catch((error) => {
  process.stdout.write('DRIVERERROR ' + String(error).replace(/\n/g, ' ') + '\n');
  finish(1);
});
