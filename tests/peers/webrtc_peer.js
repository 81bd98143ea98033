// A WebRTC client of the receiver for tests: registers over wss in the
// receiver's JSON form, offers its tracks and a data channel, and reports
// every event as one console line "EVENT <json>" for the driving test.
// Commands (window.peerCommand): "send <text>", "close", "remove-track",
// "replace-track", "add-track", "stats", "done".
'use strict';

const peerQuery = new URLSearchParams(location.search);
const log = (event, fields) => console.log('EVENT ' + JSON.stringify(Object.assign({event}, fields || {})));

// A canvas whose colour changes every frame, so an encoder never idles; with
// the query's background colour it keeps that colour and only the counter changes.
function canvasTrack(width, height) {
  const background = peerQuery.get('background');
  const canvas = document.createElement('canvas');
  canvas.width = width; canvas.height = height;
  document.body.appendChild(canvas);
  const context = canvas.getContext('2d');
  let n = 0;
  setInterval(() => {
    n = (n + 1) % 256;
    context.fillStyle = background || `rgb(${n}, ${255 - n}, 128)`;
    context.fillRect(0, 0, width, height);
    context.fillStyle = '#fff';
    context.fillText(String(n), 10, 20);
  }, 33);
  return canvas.captureStream(30).getVideoTracks()[0];
}

async function videoTrack(kind) {
  if (kind === 'camera')
    return (await navigator.mediaDevices.getUserMedia({video: {width: 640, height: 360}})).getVideoTracks()[0];
  if (kind === 'display')
    return (await navigator.mediaDevices.getDisplayMedia(
      {video: {width: 640, height: 360, frameRate: 15}, preferCurrentTab: true})).getVideoTracks()[0];
  return canvasTrack(640, 360);
}

function sdpLines(sdp, prefix) {
  return sdp.split(/\r?\n/).filter((line) => line.startsWith(prefix));
}

class ReceiverPeer {
  constructor() {
    this.uid = peerQuery.get('uid') || 'chromium-peer';
    this.callId = peerQuery.get('callId') || '6a4b2f3e-1d2c-4b5a-9e8f-7a6b5c4d3e2f';
    this.codec = peerQuery.get('codec') || '';
    this.relayOnly = peerQuery.get('relay') === '1';
    this.pendingCandidates = [];
  }

  start() {
    this.ws = new WebSocket(peerQuery.get('url'));
    this.ws.onopen = () => this.send({
      subject: 'local-subscription',
      localSubscription: {uid: this.uid, channel: peerQuery.get('channel'), pin: peerQuery.get('pin'),
                          flavour: peerQuery.get('flavour')}});
    this.ws.onmessage = (event) => this.onMessage(JSON.parse(event.data));
    this.ws.onclose = (event) => log('ws-close', {code: event.code});
    this.ws.onerror = () => log('ws-error');
  }

  send(message) { this.ws.send(JSON.stringify(message)); }

  negotiating(fields) {
    this.send(Object.assign({subject: 'negotiating', callId: this.callId, to: 'admin-receiver'}, fields));
  }

  async onMessage(message) {
    if (message.subject === 'local-subscription') {
      log('registered', {state: message.localSubscription.state});
      if (message.localSubscription.state === 'ok')
        await this.call();
      return;
    }
    if (message.subject !== 'negotiating')
      return;
    try {
      if (message.type === 'answer') {
        await this.pc.setRemoteDescription({type: 'answer', sdp: message.sdp});
        log('answer-applied', {setup: sdpLines(message.sdp, 'a=setup:'), bandwidth: sdpLines(message.sdp, 'b=AS:'),
                               fmtp: sdpLines(message.sdp, 'a=fmtp:')});
        for (const candidate of this.pendingCandidates)
          await this.pc.addIceCandidate(candidate);
        this.pendingCandidates = [];
      } else if (message.type === 'candidate') {
        log('remote-candidate', {candidate: message.candidate});
        const candidate = {candidate: message.candidate, sdpMid: message.id, sdpMLineIndex: message.label};
        if (this.pc.remoteDescription)
          await this.pc.addIceCandidate(candidate);
        else
          this.pendingCandidates.push(candidate);
      }
    } catch (error) {
      log('negotiation-error', {type: message.type, error: String(error)});
    }
  }

  async call() {
    const config = {};
    if (peerQuery.get('turn'))
      config.iceServers = [{urls: peerQuery.get('turn'), username: peerQuery.get('turnUser'),
                            credential: peerQuery.get('turnPassword')}];
    if (this.relayOnly)
      config.iceTransportPolicy = 'relay';
    this.pc = new RTCPeerConnection(config);
    this.pc.onicecandidate = (event) => {
      if (event.candidate && event.candidate.candidate)
        log('local-candidate', {candidate: event.candidate.candidate});
      if (event.candidate && event.candidate.candidate)
        this.negotiating({type: 'candidate', id: event.candidate.sdpMid, label: event.candidate.sdpMLineIndex,
                          candidate: event.candidate.candidate});
    };
    this.pc.onconnectionstatechange = () => log('connection-state', {state: this.pc.connectionState});
    this.pc.onsignalingstatechange = () => log('signaling-state', {state: this.pc.signalingState});
    this.pc.onnegotiationneeded = () => { if (this.negotiated) this.offer(); };

    const track = await videoTrack(peerQuery.get('source') || 'canvas');
    this.transceiver = this.pc.addTransceiver(track, {direction: 'sendonly', streams: [new MediaStream([track])]});
    if (this.codec) {
      const codecs = RTCRtpSender.getCapabilities('video').codecs;
      const wanted = 'video/' + this.codec.toLowerCase();
      this.transceiver.setCodecPreferences(codecs.filter((c) => c.mimeType.toLowerCase() === wanted)
        .concat(codecs.filter((c) => c.mimeType.toLowerCase() !== wanted)));
    }
    if (peerQuery.get('videos') === '2') {
      const second = canvasTrack(320, 180);
      this.pc.addTransceiver(second, {direction: 'sendonly', streams: [new MediaStream([second])]});
    }
    if (peerQuery.get('audio') === '1') {
      const audio = (await navigator.mediaDevices.getUserMedia({audio: true})).getAudioTracks()[0];
      this.pc.addTransceiver(audio, {direction: 'sendonly'});
    }
    this.channel = this.pc.createDataChannel('dataChannel');
    this.channel.binaryType = 'arraybuffer';
    this.channel.onopen = () => log('channel-open');
    this.channel.onclose = () => log('channel-close');
    this.channel.onmessage = (event) => log('channel-message', {
      data: typeof event.data === 'string' ? event.data : new TextDecoder().decode(event.data)});
    await this.offer();
    this.negotiated = true;
  }

  async offer() {
    const offer = await this.pc.createOffer();
    await this.pc.setLocalDescription(offer);
    log('offer-sent', {setup: sdpLines(offer.sdp, 'a=setup:'), media: sdpLines(offer.sdp, 'm=')});
    this.negotiating({type: 'offer', sdp: offer.sdp});
  }

  async stats() {
    const report = await this.pc.getStats();
    const out = {};
    report.forEach((entry) => {
      if (entry.type === 'outbound-rtp' && entry.kind === 'video') {
        out.framesEncoded = entry.framesEncoded;
        out.codec = report.get(entry.codecId) ? report.get(entry.codecId).mimeType : '';
      }
      if (entry.type === 'transport') {
        out.dtlsRole = entry.dtlsRole;
        const pair = report.get(entry.selectedCandidatePairId);
        if (pair) {
          const local = report.get(pair.localCandidateId);
          out.localCandidateType = local ? local.candidateType : '';
        }
      }
    });
    log('stats', out);
  }

  async command(line) {
    const space = line.indexOf(' ');
    const name = space < 0 ? line : line.slice(0, space);
    const argument = space < 0 ? '' : line.slice(space + 1);
    if (name === 'send') {
      this.channel.send(argument);
    } else if (name === 'close') {
      this.pc.close();
      log('closed');
    } else if (name === 'remove-track') {
      this.pc.removeTrack(this.transceiver.sender);
    } else if (name === 'replace-track') {
      await this.transceiver.sender.replaceTrack(canvasTrack(320, 180));
      log('track-replaced');
    } else if (name === 'add-track') {
      const track = canvasTrack(320, 180);
      this.transceiver = this.pc.addTransceiver(track, {direction: 'sendonly'});
    } else if (name === 'stats') {
      await this.stats();
    } else if (name === 'done') {
      console.log('DONE');
    }
  }
}

window.peerCommand = (line) => window.peer.command(line);
