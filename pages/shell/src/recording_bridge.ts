import type { Bridge, EventDelivery } from "./bridge.js";

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

export type Answer = { ok: true; value: unknown } | { ok: false; error: unknown };

// A bridge for unit tests of pages: records every call, answers through
// `answer` (null by default) and delivers events on demand.
export class RecordingBridge implements Bridge {
  readonly calls: RecordedCall[] = [];
  private readonly handlers = new Set<EventDelivery>();

  constructor(
    readonly label = "main",
    public answer: (call: RecordedCall) => Answer | Promise<Answer> = () => ({ ok: true, value: null }),
  ) {}

  async post(message: string): Promise<string> {
    const call = JSON.parse(message) as RecordedCall;
    this.calls.push(call);
    const answer = await this.answer(call);
    return answer.ok ? "1" + JSON.stringify(answer.value) : "0" + JSON.stringify(answer.error);
  }

  subscribe(handler: EventDelivery): () => void {
    this.handlers.add(handler);
    return () => this.handlers.delete(handler);
  }

  deliver(event: string, payload: unknown): void {
    for (const handler of this.handlers) handler(event, payload);
  }

  commands(): string[] {
    return this.calls.map((c) => c.cmd);
  }
}
