// The microphone capture processor. It runs on the audio thread and hands the
// first input channel to the window in batches of BATCH_FRAMES samples, each
// tagged with the frame at which it began, so that the window can tell which
// samples fall inside the recorded (not paused) stretches. Batch buffers are
// transferred, never copied; the window hands full ones back once read, so
// that a recording does not leave the window a new buffer to collect for
// every batch.
const BATCH_FRAMES = 2048;
// Buffers handed back and not yet filled again; more than a few means the
// window answers in bursts, and the rest are left to be collected.
const SPARE_BATCHES = 4;

class CaptureProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.batch = new Float32Array(BATCH_FRAMES);
    this.filled = 0;
    this.started = false;
    this.stopped = false;
    this.batchStart = 0;
    this.spares = [];
    this.port.onmessage = (event) => {
      const message = event.data;
      if (message && message.type === "recycle") {
        const samples = message.samples;
        if (samples instanceof Float32Array && samples.length === BATCH_FRAMES && this.spares.length < SPARE_BATCHES) this.spares.push(samples);
        return;
      }
      if (!message || message.type !== "flush") return;
      this.stopped = true;
      this.post();
      this.port.postMessage({ type: "flushed", requestId: message.requestId });
    };
  }

  post() {
    if (this.filled === 0) return;
    const samples = this.filled === BATCH_FRAMES ? this.batch : this.batch.slice(0, this.filled);
    this.port.postMessage({ type: "samples", startFrame: this.batchStart, frames: this.filled, samples }, [samples.buffer]);
    this.batch = this.spares.pop() || new Float32Array(BATCH_FRAMES);
    this.filled = 0;
  }

  process(inputs) {
    if (this.stopped) return false;
    const channel = inputs[0] && inputs[0][0];
    // A missing input is silence: nothing to hand over.
    if (!channel) return true;
    if (!this.started) {
      this.started = true;
      this.port.postMessage({ type: "started", frame: currentFrame });
    }
    let read = 0;
    while (read < channel.length) {
      if (this.filled === 0) this.batchStart = currentFrame + read;
      const count = Math.min(BATCH_FRAMES - this.filled, channel.length - read);
      this.batch.set(channel.subarray(read, read + count), this.filled);
      this.filled += count;
      read += count;
      if (this.filled === BATCH_FRAMES) this.post();
    }
    return true;
  }
}

registerProcessor("quorvane-capture", CaptureProcessor);
