// The input schemas of the tools, as sent with `tools/list`, and the check of a call's
// arguments against them before any tool body runs. Its messages are for the assistant.

import { ToolError } from './tool-result';

export interface PropertySchema {
  type: 'string' | 'integer' | 'boolean';
  minimum?: number;
  description: string;
}

export interface InputSchema {
  type: 'object';
  properties: Record<string, PropertySchema>;
  required?: string[];
  additionalProperties: false;
}

const expected: Record<PropertySchema['type'], string> = {
  string: 'a string',
  integer: 'an integer',
  boolean: 'a boolean',
};

function hasType(value: unknown, type: PropertySchema['type']): boolean {
  switch (type) {
    case 'string':
      return typeof value === 'string';
    case 'integer':
      return typeof value === 'number' && Number.isInteger(value);
    case 'boolean':
      return typeof value === 'boolean';
  }
}

/** The argument `name` as the assistant sent it: an own property only, never one the
 * object inherits. */
export function ownArgument(args: unknown, name: string): unknown {
  if (args === null || typeof args !== 'object' || !Object.hasOwn(args, name)) return undefined;
  return (args as Record<string, unknown>)[name];
}

/** Throws a `ToolError` naming the first argument that does not fit the schema. Only
 * the arguments' own properties count: what an object inherits was not sent. */
export function checkArguments(schema: InputSchema, args: unknown): asserts args is Record<string, unknown> {
  if (args === null || typeof args !== 'object' || Array.isArray(args)) throw new ToolError('The arguments must be an object.');
  const given = args as Record<string, unknown>;
  for (const name of schema.required ?? []) {
    if (ownArgument(given, name) === undefined) throw new ToolError(`Missing argument "${name}".`);
  }
  for (const [name, value] of Object.entries(given)) {
    const property = Object.hasOwn(schema.properties, name) ? schema.properties[name] : undefined;
    if (!property) {
      if (schema.additionalProperties === false) throw new ToolError(`Unknown argument "${name}".`);
      continue;
    }
    if (!hasType(value, property.type)) throw new ToolError(`Invalid argument "${name}": expected ${expected[property.type]}.`);
    if (property.minimum !== undefined && (value as number) < property.minimum) {
      throw new ToolError(`Invalid argument "${name}": must be at least ${property.minimum}.`);
    }
  }
}
