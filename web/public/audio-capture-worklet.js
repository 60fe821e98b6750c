// The audio capture processor: hands each block of input samples to the
// page, which batches and stores them.
class QuorvaneCaptureProcessor extends AudioWorkletProcessor {
  process(inputs) {
    const input = inputs[0];
    if (input && input[0]) this.port.postMessage(input[0].slice(0));
    return true;
  }
}
registerProcessor("quorvane-capture", QuorvaneCaptureProcessor);
