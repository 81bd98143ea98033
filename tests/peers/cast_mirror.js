#!/usr/bin/env node
// A mirroring Cast sender for the receiver-namespace and OFFER tests.
//   node cast_mirror.js launch HOST PORT   castv2-client asks availability
//       twice, launches the mirroring app and an unknown app; prints each
//       receiver or heartbeat message as NAMESPACE SOURCE DESTINATION PAYLOAD.
//   node cast_mirror.js offer HOST PORT FILE...   raw castv2, answers every
//       PING; sends each OFFER file and prints "answer PAYLOAD" and the UDP
//       ports 54026..54400 `ss -lun` shows as "bound P Q ..."; then STOP and
//       prints "ms NAMESPACE PAYLOAD" per message and "ms closed" (ms: wall clock).
//   node cast_mirror.js silent HOST PORT FILE   after the ANSWER, keeps the
//       stream alive with datagrams and says nothing on the channel; prints
//       "ping MS" per PING and "closed MS" (MS after the ANSWER).
//   node cast_mirror.js nopong HOST PORT FILE   like silent, but asks the
//       mirroring status every second and never answers a PING; prints
//       "ping MS" per PING, and "open MS" 30 s after the ANSWER if the
//       channel is still open, then ends.
'use strict';
const { whenReady } = require('./cast_codec');
const fs = require('fs');
const dgram = require('dgram');
const { execSync } = require('child_process');
const Castv2 = require('castv2').Client;
const { Client } = require('castv2-client');

const [mode, host, portText, ...files] = process.argv.slice(2);
const port = Number(portText);
const fail = (text) => { console.error(text); process.exit(1); };
setTimeout(() => fail('timed out'), 40000).unref();
const RECEIVER = 'urn:x-cast:com.google.cast.receiver';
const HEARTBEAT = 'urn:x-cast:com.google.cast.tp.heartbeat';
const WEBRTC = 'urn:x-cast:com.google.cast.webrtc';
const CONNECTION = 'urn:x-cast:com.google.cast.tp.connection';

function boundPorts() {
  const out = execSync('ss -lun').toString();
  const ports = [];
  for (const m of out.matchAll(/:(\d+)\s/g)) {
    const p = Number(m[1]);
    if (p >= 54026 && p <= 54400 && !ports.includes(p)) ports.push(p);
  }
  return ports.sort((a, b) => a - b);
}

whenReady(() => {
  if (mode === 'launch') {
    const sender = new Client();
    sender.on('error', (e) => fail('sender error: ' + e.message));
    sender.connect({ host, port }, () => {
      const raw = sender.client;
      let left = 5;
      raw.on('message', (source, destination, ns, data) => {
        if (ns !== RECEIVER && !(ns === HEARTBEAT && data.includes('PING'))) return;
        console.log([ns, source, destination, data].join(' '));
        if (--left === 0) { sender.close(); process.exit(0); }
      });
      const asks = [
        { type: 'GET_APP_AVAILABILITY', requestId: 11, appId: ['0F5096E8', 'E8C28D3C'] },
        { type: 'GET_APP_AVAILABILITY', requestId: 'twelve', appId: ['85CDB22F'] },
        { type: 'LAUNCH', requestId: 13, appId: '0F5096E8' },
        { type: 'LAUNCH', requestId: 14, appId: 'ABCDEF01' },
      ];
      for (const ask of asks) raw.send('sender-0', 'receiver-0', RECEIVER, JSON.stringify(ask));
    });
  } else {
    const offers = files.map((f) => fs.readFileSync(f, 'utf8'));
    const client = new Castv2();
    let answeredAt = 0;
    let udp = null;
    client.on('error', () => {});
    client.on('close', () => {
      if (mode === 'offer') console.log(Date.now() + ' closed');
      else console.log('closed ' + (Date.now() - answeredAt));
      process.exit(0);
    });
    client.connect({ host, port }, () => {
      const send = (ns, payload, to = 'receiver-0') => client.send('sender-0', to, ns, JSON.stringify(payload));
      send(CONNECTION, { type: 'CONNECT' });
      let next = 0;
      let stopped = false;
      const sendNext = () => {
        if (next < offers.length) {
          client.send('sender-0', 'receiver-0', WEBRTC, offers[next++]);
        } else if (mode === 'offer') {
          stopped = true;
          send(RECEIVER, { type: 'STOP', requestId: 20 });
        }
      };
      client.on('message', (source, destination, ns, data) => {
        if (ns === HEARTBEAT && data.includes('PING')) {
          if (mode === 'offer') send(HEARTBEAT, { type: 'PONG' }, source);
          else console.log('ping ' + (Date.now() - answeredAt));
          return;
        }
        if (stopped) { console.log(Date.now() + ' ' + ns + ' ' + data); return; }
        if (ns !== WEBRTC || !data.includes('ANSWER')) return;
        if (mode === 'offer') {
          console.log('answer ' + data);
          console.log('bound ' + boundPorts().join(' '));
          sendNext();
          return;
        }
        answeredAt = Date.now();
        const answer = JSON.parse(data);
        const ssrc = JSON.parse(offers[0]).offer.supportedStreams[0].ssrc;
        udp = dgram.createSocket('udp4');
        const packet = Buffer.alloc(12);
        packet[0] = 0x80; packet[1] = 96; packet.writeUInt32BE(ssrc, 8);
        setInterval(() => udp.send(packet, answer.answer.udpPort, host), 100);
        if (mode === 'nopong') {
          setInterval(() => send(WEBRTC, { type: 'GET_STATUS', seqNum: 1 }), 1000);
          setTimeout(() => { console.log('open ' + (Date.now() - answeredAt)); process.exit(0); }, 30000);
        }
      });
      // The offers follow the CONNECT after a moment, as a sender's do.
      setTimeout(sendNext, 200);
    });
  }
});
