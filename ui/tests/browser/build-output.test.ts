// The files that the build hands to the executable, and the start page's shape.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const DIST = resolve(__dirname, '../../dist');

function files(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    return statSync(p).isDirectory() ? files(p) : ['/' + relative(DIST, p)];
  });
}

describe('build output', () => {
  const all = files(DIST).sort();
  const html = readFileSync(join(DIST, 'index.html'), 'utf8');
  const script = all.find((f) => /^\/assets\/index-[\w-]{8}\.js$/.test(f));
  const style = all.find((f) => /^\/assets\/index-[\w-]{8}\.css$/.test(f));

  it('is exactly the ten files the executable embeds', () => {
    expect(script).toBeDefined();
    expect(style).toBeDefined();
    expect(all).toEqual(
      [
        '/index.html',
        style,
        '/favicon.svg',
        script,
        '/dev-assets/logo.png',
        '/dev-assets/icon-email.png',
        '/dev-assets/icon-qq.png',
        '/dev-assets/background.jpg',
        '/dev-assets/install-banner.png',
        '/emblem.svg',
      ].sort(),
    );
  });

  it('index.html names the icon, the module script and the stylesheet in order, with no inline code', () => {
    const tags = html.match(/<(!doctype|html|meta|link|title|script|div)\b[^>]*>/gi) ?? [];
    expect(tags).toEqual([
      '<!doctype html>',
      '<html lang="en">',
      '<meta charset="UTF-8" />',
      '<link rel="icon" type="image/svg+xml" href="/favicon.svg" />',
      '<meta name="viewport" content="width=device-width, initial-scale=1.0" />',
      '<title>',
      `<script type="module" crossorigin src="${script}">`,
      `<link rel="stylesheet" crossorigin href="${style}">`,
      '<div id="app">',
    ]);
    expect(html).not.toMatch(/<style/i);
    expect(html).not.toMatch(/<script(?![^>]*\bsrc=)[^>]*>/i);
    expect(html).toMatch(/<div id="app"><\/div>/);
  });

  it('the script carries the three icons as image data and no preload polyfill', () => {
    const js = readFileSync(join(DIST, script!), 'utf8');
    expect(js.match(/data:image\/png;base64,/g)).toHaveLength(3);
    expect(js).not.toContain('modulepreload');
  });

  it('the sample images have their sizes', () => {
    const png = (f: string) => {
      const b = readFileSync(join(DIST, f));
      return [b.readUInt32BE(16), b.readUInt32BE(20)];
    };
    expect(png('/dev-assets/logo.png')).toEqual([204, 80]);
    expect(png('/dev-assets/icon-email.png')).toEqual([258, 258]);
    expect(png('/dev-assets/icon-qq.png')).toEqual([258, 258]);
    expect(png('/dev-assets/install-banner.png')).toEqual([384, 441]);
    const jpg = readFileSync(join(DIST, '/dev-assets/background.jpg'));
    // The frame header (SOF) holds height then width.
    let i = 2;
    while (jpg[i + 1] < 0xc0 || jpg[i + 1] > 0xc2) i += 2 + jpg.readUInt16BE(i + 2);
    expect([jpg.readUInt16BE(i + 7), jpg.readUInt16BE(i + 5)]).toEqual([1920, 951]);
  });
});
