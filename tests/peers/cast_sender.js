#!/usr/bin/env node
// An independent Cast sender over TLS for the channel tests.
//   node cast_sender.js status HOST PORT  castv2-client connects (CONNECT and
//       heartbeat of its own), pings once, then asks the setup, media and
//       mirroring namespaces; prints "pong" and each reply as NAMESPACE PAYLOAD.
//   node cast_sender.js split HOST PORT   a PING whose length prefix is split
//       over two TLS writes; prints the answer's payload.
//   node cast_sender.js long HOST PORT    a 70,000-byte length prefix; prints
//       "closed" when the receiver ends the channel.
'use strict';
const { whenReady } = require('./cast_codec');
const tls = require('tls');
const { CastMessage } = require('castv2/lib/proto');
const { Client } = require('castv2-client');

const [mode, host, portText] = process.argv.slice(2);
const port = Number(portText);
const fail = (text) => { console.error(text); process.exit(1); };
setTimeout(() => fail('timed out'), 20000).unref();

function frame(message) {
  const body = Buffer.from(CastMessage.serialize(message));
  const prefix = Buffer.alloc(4);
  prefix.writeUInt32BE(body.length);
  return Buffer.concat([prefix, body]);
}

whenReady(() => {
  if (mode === 'status') {
    const sender = new Client();
    sender.on('error', (e) => fail('sender error: ' + e.message));
    sender.connect({ host, port }, () => {
      const raw = sender.client;
      const asks = [
        ['urn:x-cast:com.google.cast.setup', { request_id: 7 }],
        ['urn:x-cast:com.google.cast.media', { type: 'GET_STATUS', requestId: 3 }],
        ['urn:x-cast:com.google.cast.webrtc', { type: 'GET_STATUS', seqNum: 5 }],
        ['urn:x-cast:com.google.cast.webrtc', { type: 'GET_CAPABILITIES', seqNum: 6 }],
      ];
      let left = asks.length;
      raw.on('message', (source, destination, ns, data) => {
        if (ns === 'urn:x-cast:com.google.cast.tp.heartbeat') return;
        console.log(ns + ' ' + data);
        if (--left === 0) { sender.close(); process.exit(0); }
      });
      sender.heartbeat.once('pong', () => {
        console.log('pong');
        for (const [ns, payload] of asks)
          raw.send('sender-7', 'receiver-0', ns, JSON.stringify(payload));
      });
    });
  } else if (mode === 'split' || mode === 'long') {
    const socket = tls.connect({ host, port, rejectUnauthorized: false }, () => {
      if (mode === 'long') {
        const prefix = Buffer.alloc(4);
        prefix.writeUInt32BE(70000);
        socket.write(Buffer.concat([prefix, Buffer.alloc(1000, 0x41)]));
        return;
      }
      const whole = frame({ protocolVersion: 0, sourceId: 'sender-0', destinationId: 'receiver-0',
                            namespace: 'urn:x-cast:com.google.cast.tp.heartbeat', payloadType: 0,
                            payloadUtf8: '{"type":"PING"}' });
      socket.write(whole.subarray(0, 2));
      setTimeout(() => socket.write(whole.subarray(2)), 300);
    });
    let received = Buffer.alloc(0);
    socket.on('data', (chunk) => {
      received = Buffer.concat([received, chunk]);
      if (received.length >= 4 && received.length >= 4 + received.readUInt32BE(0)) {
        const body = received.subarray(4, 4 + received.readUInt32BE(0));
        const message = CastMessage.parse(body);
        console.log(message.payloadUtf8);
        socket.end();
        process.exit(0);
      }
    });
    socket.on('error', () => {});
    socket.on('close', () => {
      if (mode === 'long') { console.log('closed'); process.exit(0); }
      fail('closed before an answer');
    });
  } else {
    fail('unknown mode ' + mode);
  }
});
