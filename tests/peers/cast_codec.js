'use strict';
// castv2's message codec loads its schema asynchronously, and a sender that
// connects first fails on its first message ("extension not loaded yet")
// when the machine is busy. whenReady(run) calls run once the codec works.
const { CastMessage } = require('castv2/lib/proto');

const probe = { protocolVersion: 0, sourceId: 's', destinationId: 'r', namespace: 'n', payloadType: 0,
                payloadUtf8: '' };

function whenReady(run) {
  try {
    CastMessage.serialize(probe);
  } catch (e) {
    setTimeout(() => whenReady(run), 10);
    return;
  }
  run();
}

module.exports = { whenReady };
