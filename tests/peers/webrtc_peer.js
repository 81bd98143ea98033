// A WebRTC client of the receiver for tests: registers over wss in the
// receiver's JSON form, offers its tracks and a data channel, and reports
// every event as one console line "EVENT <json>" for the driving test.
// Commands (window.peerCommand): "send <text>", "close", "remove-track",
// "stop-transceiver", "replace-track", "add-track", "stats", "offer-file <id>", "signal <json>"
// (a message of the receiver's signalling, as given), "in <json>" (one
// received, with outbox=1), "chunks <id>" (how many
// frames of that file arrived, logged as "chunks"; a file the receiver
// cancels is logged as "file-cancelled"),
// "upload <id> <name> <size>", "upload-bytes <id> <name> <base64>" (a real
// file's bytes, such as a clip), "colour <css colour>", "pixels",
// "watch <r> <g> <b>", "hang-up", "done", and for a meeting's client
// "connect" (the join request), "add-videos <n>" (n small canvas tracks), "call-up" (the call starts once the receiver
// accepts it), "active-display" (asks to present), "add-screen" (a canvas
// track announced as "screen"; with stamp=1 each frame carries its number,
// logged as "stamped"), "sent-sizes" (the encoder's picture size logged as
// "sent-size" whenever it changes), "cycle" (the canvas cycles red, green,
// blue), "raw <hex>" (a raw data-channel frame), "pause" and "resume" (the
// canvases stop and go on drawing), "read-stamps" (each new stamped number a
// received video presents is logged as "stamp-shown"). With stamp=1 the
// call's own canvas is stamped too, at the query's width and height; "stats"
// logs the sender's framesEncoded and codec and the decoded pictures of the
// received videos. Received video tracks are
// shown in video elements, whose centre colour "pixels" and "watch" read;
// received raw frames are logged as "raw" with their payload in hex, and
// with acceptFiles=1 offered files are accepted and logged as "file-received".
// With audio=1 the call (or for a meeting's client "add-screen") sends the fake
// microphone, or with tone=<Hz> (and tonePeak, of full scale) a steady sine
// from WebAudio.
'use strict';

const peerQuery = new URLSearchParams(location.search);
const log = (event, fields) => console.log('EVENT ' + JSON.stringify(Object.assign({event}, fields || {})));

// A canvas whose colour changes every frame, so an encoder never idles; with
// the query's background colour it keeps that colour and only the counter changes.
let canvasBackground = peerQuery.get('background');
let colourChanged = false;
let stampedFrames = 0;
let canvasesPaused = false;
function canvasTrack(width, height, stamped) {
  const canvas = document.createElement('canvas');
  canvas.width = width; canvas.height = height;
  document.body.appendChild(canvas);
  const context = canvas.getContext('2d');
  let n = 0;
  setInterval(() => {
    if (canvasesPaused)
      return;
    n = (n + 1) % 256;
    context.fillStyle = canvasBackground || `rgb(${n}, ${255 - n}, 128)`;
    context.fillRect(0, 0, width, height);
    if (colourChanged) {
      colourChanged = false;
      log('colour-drawn', {at: Date.now()});
    }
    context.fillStyle = '#fff';
    context.fillText(String(n), 10, 20);
    if (stamped)
      stamp(context, width, height);
  }, 33);
  const track = canvas.captureStream(30).getVideoTracks()[0];
  // As a shared screen's track: the encoder keeps the size and drops frames instead.
  if (stamped)
    track.contentHint = 'detail';
  return track;
}

// The frame's number in 16 blocks across the top ninth of the picture (white
// for a set bit, most significant first), its complement in the ninth below,
// logged as "stamped" with the wall-clock time (ms, fractional) it was drawn.
function stamp(context, width, height) {
  const frame = stampedFrames;
  stampedFrames = (stampedFrames + 1) % 65536;
  const w = width / 16, h = height / 9;
  for (let bit = 0; bit < 16; ++bit) {
    const set = (frame >> (15 - bit)) & 1;
    context.fillStyle = set ? '#fff' : '#000';
    context.fillRect(bit * w, 0, w, h);
    context.fillStyle = set ? '#000' : '#fff';
    context.fillRect(bit * w, h, w, h);
  }
  log('stamped', {frame: frame, at: performance.timeOrigin + performance.now()});
}

async function videoTrack(kind) {
  if (kind === 'camera')
    return (await navigator.mediaDevices.getUserMedia({video: {width: 640, height: 360}})).getVideoTracks()[0];
  if (kind === 'display')
    return (await navigator.mediaDevices.getDisplayMedia(
      {video: {width: 640, height: 360, frameRate: 15}, preferCurrentTab: true})).getVideoTracks()[0];
  if (peerQuery.get('stamp') === '1')
    return canvasTrack(Number(peerQuery.get('width') || 640), Number(peerQuery.get('height') || 360), true);
  return canvasTrack(640, 360);
}

// The number stamp() drew on a video's current picture, or -1 where the
// blocks and their complements do not read as such.
function readStamp(video) {
  if (!readStamp.canvas) {
    readStamp.canvas = document.createElement('canvas');
    readStamp.canvas.width = 64; readStamp.canvas.height = 36;
    readStamp.context = readStamp.canvas.getContext('2d', {willReadFrequently: true});
  }
  // Each block is 4 x 4 pixels here; its centre is read.
  readStamp.context.drawImage(video, 0, 0, 64, 36);
  const data = readStamp.context.getImageData(0, 0, 64, 8).data;
  const white = (x, y) => {
    const i = (y * 64 + x) * 4;
    return data[i] + data[i + 1] + data[i + 2] >= 3 * 128;
  };
  let number = 0;
  for (let bit = 0; bit < 16; ++bit) {
    const set = white(bit * 4 + 2, 2);
    if (set === white(bit * 4 + 2, 6))
      return -1;
    number = (number << 1) | (set ? 1 : 0);
  }
  return number;
}

// A sine of the query's frequency and peak (0.125 by default), as an audio
// track; it is not played on the page's own output.
async function toneTrack() {
  const context = new AudioContext({sampleRate: 48000});
  const oscillator = new OscillatorNode(context, {frequency: Number(peerQuery.get('tone'))});
  const gain = new GainNode(context, {gain: Number(peerQuery.get('tonePeak') || 0.125)});
  const destination = context.createMediaStreamDestination();
  oscillator.connect(gain).connect(destination);
  oscillator.start();
  await context.resume();
  log('tone', {state: context.state, frequency: oscillator.frequency.value, peak: gain.gain.value});
  return destination.stream.getAudioTracks()[0];
}

async function audioTrack() {
  if (peerQuery.get('tone'))
    return toneTrack();
  return (await navigator.mediaDevices.getUserMedia({audio: true})).getAudioTracks()[0];
}

// The mean colour of the middle quarter of a video element's current picture.
function centreColour(video) {
  const canvas = document.createElement('canvas');
  canvas.width = 32; canvas.height = 32;
  const context = canvas.getContext('2d');
  const w = video.videoWidth, h = video.videoHeight;
  context.drawImage(video, w * 3 / 8, h * 3 / 8, w / 4, h / 4, 0, 0, 32, 32);
  const data = context.getImageData(0, 0, 32, 32).data;
  const sum = [0, 0, 0];
  for (let i = 0; i < data.length; i += 4)
    for (let c = 0; c < 3; ++c)
      sum[c] += data[i + c];
  const n = data.length / 4;
  return {r: Math.round(sum[0] / n), g: Math.round(sum[1] / n), b: Math.round(sum[2] / n), width: w, height: h};
}

function hex(bytes) {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

function unhex(text) {
  const bytes = new Uint8Array(text.length / 2);
  for (let i = 0; i < bytes.length; ++i)
    bytes[i] = parseInt(text.substr(i * 2, 2), 16);
  return bytes;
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
    this.videos = [];
    this.files = new Map();
    this.chunkCounts = new Map();
  }

  start() {
    const subscribe = () => this.send({
      subject: 'local-subscription',
      localSubscription: {uid: this.uid, channel: peerQuery.get('channel'), pin: peerQuery.get('pin'),
                          flavour: peerQuery.get('flavour')}});
    // outbox=1: the messages go out as "out" events and come in with "in <json>".
    if (peerQuery.get('outbox') === '1') {
      subscribe();
      return;
    }
    this.ws = new WebSocket(peerQuery.get('url'));
    this.ws.onopen = subscribe;
    this.ws.onmessage = (event) => this.onMessage(JSON.parse(event.data));
    this.ws.onclose = (event) => log('ws-close', {code: event.code});
    this.ws.onerror = () => log('ws-error');
  }

  // The receiver's signalling objects read the addressee from "dest".
  send(message) {
    if (message.to === 'admin-receiver' && !message.dest)
      message.dest = 'admin-receiver';
    if (peerQuery.get('outbox') === '1')
      log('out', {message});
    else
      this.ws.send(JSON.stringify(message));
  }

  negotiating(fields) {
    this.send(Object.assign({subject: 'negotiating', callId: this.callId, to: 'admin-receiver'}, fields));
  }

  async onMessage(message) {
    if (message.subject === 'local-subscription') {
      log('registered', {state: message.localSubscription.state});
      // answer=1: wait for the receiver's call-up and answer its offer.
      // join=1: a meeting's client, which calls after "connect" and "call-up".
      if (message.localSubscription.state === 'ok' && peerQuery.get('answer') !== '1' && peerQuery.get('join') !== '1')
        await this.call();
      return;
    }
    if (message.subject !== 'negotiating') {
      const node = message.body && message.body.node;
      log('message', {subject: message.subject, fileId: message.fileId || '', source: message.source || '',
                      node: node || null});
      if (message.subject === 'call-up')
        this.send({subject: 'accept-call', callId: this.callId, to: 'admin-receiver'});
      // answer=1: the receiver offers once it accepted.
      if (message.subject === 'accept-call' && this.callingUp && peerQuery.get('answer') !== '1') {
        this.callingUp = false;
        await this.call();
      }
      if (message.subject === 'send-file' && peerQuery.get('acceptFiles') === '1')
        this.send({subject: 'accept-file', callId: this.callId, fileId: message.fileId, to: 'admin-receiver'});
      return;
    }
    try {
      if (message.type === 'offer') {
        if (!this.pc)
          this.createConnection();
        await this.pc.setRemoteDescription({type: 'offer', sdp: message.sdp});
        const answer = await this.pc.createAnswer();
        await this.pc.setLocalDescription(answer);
        log('answer-sent', {setup: sdpLines(answer.sdp, 'a=setup:')});
        this.negotiating({type: 'answer', sdp: answer.sdp});
        if (this.offerAgain && !this.offerOut) {
          this.offerAgain = false;
          this.offer();
        }
        for (const candidate of this.pendingCandidates)
          await this.pc.addIceCandidate(candidate);
        this.pendingCandidates = [];
      } else if (message.type === 'answer') {
        await this.pc.setRemoteDescription({type: 'answer', sdp: message.sdp});
        this.offerOut = false;
        if (this.offerAgain) {
          this.offerAgain = false;
          this.offer();
        }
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

  createConnection() {
    const config = {};
    if (peerQuery.get('turn'))
      config.iceServers = [{urls: peerQuery.get('turn'), username: peerQuery.get('turnUser'),
                            credential: peerQuery.get('turnPassword')}];
    if (this.relayOnly)
      config.iceTransportPolicy = 'relay';
    this.pc = new RTCPeerConnection(config);
    this.offerOut = false;
    this.offerAgain = false;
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
    this.pc.ondatachannel = (event) => this.watchChannel(event.channel);
    this.pc.ontrack = (event) => this.showTrack(event);
  }

  showTrack(event) {
    log('track', {kind: event.track.kind, streams: event.streams.map((stream) => stream.id)});
    if (event.track.kind !== 'video')
      return;
    const video = document.createElement('video');
    video.muted = true;
    video.autoplay = true;
    video.playsInline = true;
    video.srcObject = new MediaStream([event.track]);
    document.body.appendChild(video);
    this.videos.push(video);
    event.track.onended = () => log('track-ended', {kind: event.track.kind});
  }

  // Logs "seen" with the time of the first received picture whose centre is
  // within 40 of the colour in each channel.
  watch(r, g, b) {
    const check = (video) => {
      if (!this.watching)
        return;
      const colour = video.videoWidth ? centreColour(video) : null;
      if (colour && Math.abs(colour.r - r) <= 40 && Math.abs(colour.g - g) <= 40 && Math.abs(colour.b - b) <= 40) {
        this.watching = false;
        log('seen', Object.assign({at: Date.now()}, colour));
        return;
      }
      video.requestVideoFrameCallback(() => check(video));
    };
    this.watching = true;
    for (const video of this.videos)
      video.requestVideoFrameCallback(() => check(video));
  }

  // Logs "stamp-shown" with the video's index, the number and the time each
  // new stamped number is presented, and the pictures presented so far.
  readStamps() {
    this.videos.forEach((video, index) => {
      let last = -1;
      const check = (now, metadata) => {
        const frame = readStamp(video);
        if (frame >= 0 && frame !== last) {
          last = frame;
          log('stamp-shown', {video: index, frame: frame, presented: metadata.presentedFrames,
                              at: performance.timeOrigin + metadata.expectedDisplayTime});
        }
        video.requestVideoFrameCallback(check);
      };
      video.requestVideoFrameCallback(check);
    });
  }

  watchChannel(channel) {
    this.channel = channel;
    this.channel.binaryType = 'arraybuffer';
    this.channel.onopen = () => log('channel-open');
    this.channel.onclose = () => log('channel-close');
    this.channel.onmessage = (event) => {
      if (typeof event.data !== 'string' && event.data.byteLength >= 8) {
        const kind = new DataView(event.data).getUint32(0, true);
        if (kind === 3) {
          log('raw', {hex: hex(new Uint8Array(event.data, 8))});
          return;
        }
        if (kind === 1) {
          this.fileFrame(event.data);
          return;
        }
      }
      log('channel-message', {
        data: typeof event.data === 'string' ? event.data : new TextDecoder().decode(event.data)});
    };
  }

  // A file frame of the receiver (the layout "upload" writes); the whole file
  // is logged with its SHA-256 once its last frame arrived.
  async fileFrame(buffer) {
    const view = new DataView(buffer);
    const [total, , chunk, idSize, nameSize, suffixSize] = [1, 2, 3, 4, 5, 6].map((i) => view.getUint32(i * 4, true));
    const last = view.getUint8(28);
    const id = new TextDecoder().decode(new Uint8Array(buffer, 30, idSize));
    const data = new Uint8Array(buffer, 30 + idSize + nameSize + suffixSize, chunk);
    const parts = this.files.get(id) || [];
    parts.push(data.slice());
    this.files.set(id, parts);
    if (chunk > 0)
      this.chunkCounts.set(id, (this.chunkCounts.get(id) || 0) + 1);
    if (parts.length === 1)
      log('file-started', {fileId: id, total: total});
    if (view.getUint8(29)) {
      this.files.delete(id);
      log('file-cancelled', {fileId: id, count: this.chunkCounts.get(id) || 0});
      return;
    }
    if (!last)
      return;
    this.files.delete(id);
    const whole = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
    let at = 0;
    for (const part of parts) {
      whole.set(part, at);
      at += part.length;
    }
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', whole));
    log('file-received', {fileId: id, size: whole.length, total: total, sha256: hex(digest)});
  }

  joinRequest() {
    return {subject: 'connect', meetingId: peerQuery.get('channel'), pin: peerQuery.get('pin'),
            branding: peerQuery.get('branding') || 'Marquel', to: 'admin-receiver',
            body: {node: Object.assign({uid: this.uid, name: this.uid + ' page', deviceType: peerQuery.get('deviceType') || 'webapp'},
                                       // claim=1: the node says it presents, in split view too.
                                       peerQuery.get('claim') === '1' ? {activeDisplay: true, presentation: true} : {})}};
  }

  // A canvas announced to the receiver as its "screen" before it is offered.
  async addScreen() {
    const audio = peerQuery.get('audio') === '1' ? await audioTrack() : null;
    const track = canvasTrack(Number(peerQuery.get('width') || 640), Number(peerQuery.get('height') || 360),
                              peerQuery.get('stamp') === '1');
    const stream = new MediaStream([track]);
    this.send({subject: 'track-uuid', callId: this.callId, to: 'admin-receiver', trackId: 'screen', uuid: track.id,
               mediaStreamId: stream.id});
    this.negotiated = true;
    this.transceiver = this.pc.addTransceiver(track, {direction: 'sendonly', streams: [stream]});
    this.preferCodec();
    // With audio=1 the screen's sound comes too, announced as the receiver
    // names a desktop's played sound.
    if (audio) {
      const sound = new MediaStream([audio]);
      this.send({subject: 'track-uuid', callId: this.callId, to: 'admin-receiver', trackId: 'audioloopback',
                 uuid: audio.id, mediaStreamId: sound.id});
      this.pc.addTransceiver(audio, {direction: 'sendonly', streams: [sound]});
    }
  }

  // Logs "sent-size" with the codec each time the encoder's picture size
  // changes, read from the stats every 100 ms.
  watchSentSizes() {
    let last = '';
    setInterval(async () => {
      const report = await this.pc.getStats();
      report.forEach((entry) => {
        if (entry.type !== 'outbound-rtp' || entry.kind !== 'video' || !entry.frameWidth)
          return;
        const codec = report.get(entry.codecId) ? report.get(entry.codecId).mimeType : '';
        const size = entry.frameWidth + 'x' + entry.frameHeight + ' ' + codec;
        if (size !== last) {
          last = size;
          log('sent-size', {width: entry.frameWidth, height: entry.frameHeight, codec: codec});
        }
      });
    }, 100);
  }

  // The query's codec first in the transceiver's list, so the answer picks it;
  // with codecOnly=1 the only one offered (the receiver puts H.264 first),
  // beside retransmission and error correction.
  preferCodec() {
    if (!this.codec)
      return;
    const codecs = RTCRtpSender.getCapabilities('video').codecs;
    const wanted = 'video/' + this.codec.toLowerCase();
    const repair = ['video/rtx', 'video/red', 'video/ulpfec', 'video/flexfec-03'];
    const others = peerQuery.get('codecOnly') === '1'
      ? codecs.filter((c) => repair.includes(c.mimeType.toLowerCase()))
      : codecs.filter((c) => c.mimeType.toLowerCase() !== wanted);
    this.transceiver.setCodecPreferences(codecs.filter((c) => c.mimeType.toLowerCase() === wanted).concat(others));
  }

  async call() {
    this.createConnection();

    if (peerQuery.get('tracks') === '0') {
      this.watchChannel(this.pc.createDataChannel('dataChannel'));
      await this.offer();
      this.negotiated = true;
      return;
    }
    const track = await videoTrack(peerQuery.get('source') || 'canvas');
    this.transceiver = this.pc.addTransceiver(track, {direction: 'sendonly', streams: [new MediaStream([track])]});
    this.preferCodec();
    if (peerQuery.get('videos') === '2') {
      const second = canvasTrack(320, 180);
      this.pc.addTransceiver(second, {direction: 'sendonly', streams: [new MediaStream([second])]});
    }
    if (peerQuery.get('audio') === '1') {
      this.pc.addTransceiver(await audioTrack(), {direction: 'sendonly'});
    }
    this.watchChannel(this.pc.createDataChannel('dataChannel'));
    await this.offer();
    this.negotiated = true;
  }

  // One offer at a time: a change while one is out is offered after its answer.
  async offer() {
    if (this.offerOut || this.pc.signalingState !== 'stable') {
      this.offerAgain = true;
      return;
    }
    this.offerOut = true;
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
        out.targetBitrate = entry.targetBitrate;
        out.codec = report.get(entry.codecId) ? report.get(entry.codecId).mimeType : '';
      }
      if (entry.type === 'inbound-rtp' && entry.kind === 'video')
        out.framesDecoded = (out.framesDecoded || 0) + entry.framesDecoded;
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

  // A file of size bytes in file frames: 32-bit little-endian kind 1, total,
  // sent so far, chunk size, id, name and suffix sizes, then the last and
  // cancelled bytes, the id, name, suffix and data; 16402 bytes at most.
  // fill(frame, at, offset, count) writes the file's bytes from offset on;
  // without it byte i is i % 251. With claimed, the size bytes are not the
  // end: four more chunks follow that announce claimed bytes.
  async upload(fileId, fileName, size, fill, claimed) {
    const encoder = new TextEncoder();
    const id = encoder.encode(fileId);
    const name = encoder.encode(fileName);
    const dot = fileName.lastIndexOf('.');
    const suffix = encoder.encode(dot < 0 ? '' : fileName.slice(dot + 1));
    const room = 16336 - name.length - suffix.length;
    const end = claimed === undefined ? size : size + 4 * room;
    let sent = 0;
    do {
      const chunk = Math.min(room, end - sent);
      const frame = new Uint8Array(30 + id.length + name.length + suffix.length + chunk);
      const view = new DataView(frame.buffer);
      [1, sent < size ? size : claimed, sent + chunk, chunk, id.length, name.length, suffix.length].forEach(
        (value, index) => view.setUint32(index * 4, value, true));
      frame[28] = claimed === undefined && sent + chunk === size ? 1 : 0;
      let at = 30;
      for (const part of [id, name, suffix]) {
        frame.set(part, at);
        at += part.length;
      }
      if (fill)
        fill(frame, at, sent, chunk);
      else
        for (let i = 0; i < chunk; ++i)
          frame[at + i] = (sent + i) % 251;
      while (this.channel.bufferedAmount > 1 << 20)
        await new Promise((resolve) => setTimeout(resolve, 10));
      this.channel.send(frame);
      sent += chunk;
    } while (sent < end);
    log('uploaded', {fileId: fileId, size: size});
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
    } else if (name === 'stop-transceiver') {
      // The next offer rejects the section (port 0).
      this.transceiver.stop();
    } else if (name === 'replace-track') {
      await this.transceiver.sender.replaceTrack(canvasTrack(320, 180));
      log('track-replaced');
    } else if (name === 'add-track') {
      // The page offers its own track, also when it answered until now.
      this.negotiated = true;
      const track = canvasTrack(320, 180);
      this.transceiver = this.pc.addTransceiver(track, {direction: 'sendonly'});
    } else if (name === 'stats') {
      await this.stats();
    } else if (name === 'signal') {
      this.send(JSON.parse(argument));
    } else if (name === 'in') {
      await this.onMessage(JSON.parse(argument));
    } else if (name === 'chunks') {
      log('chunks', {fileId: argument, count: this.chunkCounts.get(argument) || 0});
    } else if (name === 'offer-file') {
      this.send({subject: 'send-file', callId: this.callId, fileId: argument, to: 'admin-receiver'});
    } else if (name === 'upload') {
      const [fileId, fileName, size] = argument.split(' ');
      await this.upload(fileId, fileName, Number(size));
    } else if (name === 'upload-claim') {
      const [fileId, fileName, size, claimed] = argument.split(' ');
      await this.upload(fileId, fileName, Number(size), undefined, Number(claimed));
    } else if (name === 'upload-bytes') {
      const [fileId, fileName, data] = argument.split(' ');
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      await this.upload(fileId, fileName, bytes.length,
                        (frame, at, offset, count) => frame.set(bytes.subarray(offset, offset + count), at));
    } else if (name === 'colour') {
      canvasBackground = argument;
      colourChanged = true;
    } else if (name === 'pixels') {
      log('pixels', {videos: this.videos.filter((video) => video.videoWidth).map(centreColour)});
    } else if (name === 'watch') {
      const [r, g, b] = argument.split(' ').map(Number);
      this.watch(r, g, b);
    } else if (name === 'hang-up') {
      this.send({subject: 'hang-up', callId: this.callId, to: 'admin-receiver'});
      this.pc.close();
      log('closed');
    } else if (name === 'connect') {
      this.send(this.joinRequest());
    } else if (name === 'call-up') {
      this.callingUp = true;
      this.send({subject: 'call-up', callId: this.callId, to: 'admin-receiver'});
    } else if (name === 'active-display') {
      this.send({subject: 'active-display', to: 'admin-receiver', target: this.uid});
    } else if (name === 'add-screen') {
      await this.addScreen();
    } else if (name === 'sent-sizes') {
      this.watchSentSizes();
    } else if (name === 'add-videos') {
      // Many small video tracks at once, announced or not.
      this.negotiated = true;
      for (let i = 0; i < Number(argument); ++i) {
        const track = canvasTrack(64, 36);
        this.pc.addTransceiver(track, {direction: 'sendonly', streams: [new MediaStream([track])]});
      }
    } else if (name === 'cycle') {
      const colours = ['rgb(255, 0, 0)', 'rgb(0, 255, 0)', 'rgb(0, 0, 255)'];
      let next = 0;
      setInterval(() => { canvasBackground = colours[next]; next = (next + 1) % 3; }, 1000);
    } else if (name === 'raw') {
      const payload = unhex(argument);
      const frame = new Uint8Array(8 + payload.length);
      const view = new DataView(frame.buffer);
      view.setUint32(0, 3, true);
      view.setUint32(4, payload.length, true);
      frame.set(payload, 8);
      this.channel.send(frame);
    } else if (name === 'pause') {
      canvasesPaused = true;
    } else if (name === 'resume') {
      canvasesPaused = false;
    } else if (name === 'read-stamps') {
      this.readStamps();
    } else if (name === 'done') {
      console.log('DONE');
    }
  }
}

window.peerCommand = (line) => window.peer.command(line);
