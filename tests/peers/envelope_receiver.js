// A crash-report service for tests: takes envelope POSTs on 127.0.0.1, parses
// each with the format owner's parser and prints it as one line
// "ENVELOPE <json>" ({path, auth, contentType, status, header, items}); an
// event item's payload is given as JSON, an attachment's as base64.
// Usage: node envelope_receiver.js <port file> <public key>
// Commands on stdin, one a line: the status to answer from now on (200, 400,
// 429, 500, ...) or "none" to never answer.
'use strict';

const http = require('http');
const fs = require('fs');
const readline = require('readline');
const {parseEnvelope} = require('@sentry/core');

const [portFile, publicKey] = process.argv.slice(2);
const maxBody = 8 * 1024 * 1024;
let answer = '200';

// The test's end closes stdin, also when it dies.
process.stdin.on('end', () => process.exit(0));
readline.createInterface({input: process.stdin}).on('line', line => {
  answer = line.trim();
  console.log('MODE ' + answer);
});

function authOk(header) {
  const fields = {};
  for (const part of String(header || '').replace(/^Sentry\s+/, '').split(',')) {
    const [name, value] = part.trim().split('=');
    fields[name] = value;
  }
  return fields.sentry_version === '7' && fields.sentry_key === publicKey;
}

const server = http.createServer((request, response) => {
  const chunks = [];
  let size = 0;
  request.on('data', chunk => {
    size += chunk.length;
    if (size > maxBody) {
      response.writeHead(413).end();
      request.destroy();
      return;
    }
    chunks.push(chunk);
  });
  request.on('end', () => {
    if (size > maxBody)
      return;
    const record = {
      method: request.method,
      path: request.url,
      auth: authOk(request.headers['x-sentry-auth']),
      contentType: request.headers['content-type'],
      status: answer,
    };
    try {
      const [header, items] = parseEnvelope(new Uint8Array(Buffer.concat(chunks)));
      record.header = header;
      record.items = items.map(([itemHeader, payload]) => {
        const bytes = Buffer.from(payload instanceof Uint8Array ? payload : JSON.stringify(payload));
        return itemHeader.type === 'attachment'
          ? {header: itemHeader, base64: bytes.toString('base64')}
          : {header: itemHeader, json: JSON.parse(bytes.toString('utf8'))};
      });
    } catch (error) {
      record.parseError = String(error);
    }
    console.log('ENVELOPE ' + JSON.stringify(record));
    if (!record.auth) {
      response.writeHead(401).end();
      return;
    }
    if (answer !== 'none')
      response.writeHead(Number(answer)).end();
    // "none": the request stays open until the client gives up.
  });
});

server.listen(0, '127.0.0.1', () => {
  fs.writeFileSync(portFile + '.tmp', String(server.address().port));
  fs.renameSync(portFile + '.tmp', portFile);
});
