// A stand-in for the core in tests: answers from a table of command results;
// a command not in the table fails as the core fails an unknown command.
export interface FakeInvoke {
  (name: string, args: Record<string, unknown>): Promise<unknown>;
  calls: { name: string; args: Record<string, unknown> }[];
}

export function fakeInvoke(answers: Record<string, unknown>): FakeInvoke {
  const calls: FakeInvoke['calls'] = [];
  const invoke = (async (name: string, args: Record<string, unknown>) => {
    calls.push({ name, args });
    if (!(name in answers)) throw new Error(`Command ${name} not found`);
    const a = answers[name];
    if (a instanceof Error) throw a;
    return a;
  }) as FakeInvoke;
  invoke.calls = calls;
  return invoke;
}
