import { describe, expect, it } from 'vitest';
import { errorText } from '../../src/bridge';

describe('errorText', () => {
  it.each([
    ['配置未加载', '配置未加载'],
    [new Error('bridge gone'), 'bridge gone'],
    [42, '42'],
    [null, 'null'],
  ])('%j reads %j', (failure, text) => {
    expect(errorText(failure)).toBe(text);
  });
});
