#!/usr/bin/env node
// Draws the program's icon (a white dollar sign centred on a blue square with rounded,
// transparent corners) and writes every icon file the build and the installers use:
//   host/icons/32x32.png, 128x128.png, 128x128@2x.png (256 px), icon.ico, icon.icns
// Run it again after changing the drawing and commit the outputs: the build does not draw.
//   node scripts/make-icons.mjs [OUT_DIR]
import { writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const BLUE = [23, 104, 255];
const WHITE = [255, 255, 255];
const SAMPLES = 8; // per axis and pixel, for smooth edges at 16 px

// The artwork in unit coordinates (0..1, y down).
const CORNER = 0.19;
const STROKE = 0.095;          // width of the S
const BAR = 0.07;              // width of the vertical bar
const R = 0.135;               // radius of each bowl of the S
const TOP = { x: 0.5, y: 0.5 - R };
const BOTTOM = { x: 0.5, y: 0.5 + R };

function insideRoundedSquare(x, y) {
  const dx = Math.max(CORNER - x, x - (1 - CORNER), 0);
  const dy = Math.max(CORNER - y, y - (1 - CORNER), 0);
  return dx * dx + dy * dy <= CORNER * CORNER;
}

// Distance from (x, y) to the arc of circle c, radius R, between angles a0..a1 (degrees,
// counter-clockwise, measured with y pointing up).
function arcDistance(x, y, c, a0, a1) {
  const px = x - c.x, py = c.y - y;
  let a = (Math.atan2(py, px) * 180) / Math.PI;
  const span = a1 - a0;
  let rel = (((a - a0) % 360) + 360) % 360;
  if (rel <= span) return Math.abs(Math.hypot(px, py) - R);
  const end = (deg) => {
    const t = (deg * Math.PI) / 180;
    return Math.hypot(px - R * Math.cos(t), py - R * Math.sin(t));
  };
  return Math.min(end(a0), end(a1));
}

function insideDollar(x, y) {
  // The S: upper bowl opens to the right, lower bowl to the left; they meet at the centre.
  const upper = arcDistance(x, y, TOP, 35, 270);
  const lower = arcDistance(x, y, BOTTOM, -145, 90);
  if (Math.min(upper, lower) <= STROKE / 2) return true;
  return Math.abs(x - 0.5) <= BAR / 2 && y >= 0.16 && y <= 0.84;
}

function draw(size) {
  const rgba = Buffer.alloc(size * size * 4);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let cover = 0, white = 0;
      for (let sy = 0; sy < SAMPLES; sy++) {
        for (let sx = 0; sx < SAMPLES; sx++) {
          const x = (px + (sx + 0.5) / SAMPLES) / size;
          const y = (py + (sy + 0.5) / SAMPLES) / size;
          if (!insideRoundedSquare(x, y)) continue;
          cover++;
          if (insideDollar(x, y)) white++;
        }
      }
      const n = SAMPLES * SAMPLES;
      const i = (py * size + px) * 4;
      const w = cover ? white / cover : 0;
      for (let k = 0; k < 3; k++) rgba[i + k] = Math.round(BLUE[k] * (1 - w) + WHITE[k] * w);
      rgba[i + 3] = Math.round((255 * cover) / n);
    }
  }
  return rgba;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

// 8-bit RGBA, not interlaced, filter 0 on every row: small and readable by any decoder.
function png(size) {
  const rgba = draw(size);
  const raw = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) rgba.copy(raw, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; ihdr[9] = 6; ihdr[10] = 0; ihdr[11] = 0; ihdr[12] = 0;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// Windows icon group order: 32, 16, 24, 48, 64, 256, each stored as PNG.
function ico(sizes) {
  const images = sizes.map(png);
  const header = Buffer.alloc(6);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(sizes.length, 4);
  let offset = 6 + 16 * sizes.length;
  const entries = sizes.map((size, i) => {
    const e = Buffer.alloc(16);
    e[0] = size >= 256 ? 0 : size;
    e[1] = size >= 256 ? 0 : size;
    e.writeUInt16LE(1, 4);   // planes
    e.writeUInt16LE(32, 6);  // bits per pixel
    e.writeUInt32LE(images[i].length, 8);
    e.writeUInt32LE(offset, 12);
    offset += images[i].length;
    return e;
  });
  return Buffer.concat([header, ...entries, ...images]);
}

// macOS icon family with PNG members.
function icns() {
  const members = [['icp4', 16], ['icp5', 32], ['icp6', 64], ['ic07', 128], ['ic08', 256], ['ic09', 512],
    ['ic11', 32], ['ic12', 64], ['ic13', 256], ['ic14', 512]];
  const parts = members.map(([type, size]) => {
    const data = png(size);
    const head = Buffer.alloc(8);
    head.write(type, 0, 'ascii');
    head.writeUInt32BE(data.length + 8, 4);
    return Buffer.concat([head, data]);
  });
  const body = Buffer.concat(parts);
  const head = Buffer.alloc(8);
  head.write('icns', 0, 'ascii');
  head.writeUInt32BE(body.length + 8, 4);
  return Buffer.concat([head, body]);
}

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const out = resolve(process.argv[2] ?? join(root, 'host', 'icons'));
mkdirSync(out, { recursive: true });
writeFileSync(join(out, '32x32.png'), png(32));
writeFileSync(join(out, '128x128.png'), png(128));
writeFileSync(join(out, '128x128@2x.png'), png(256));
writeFileSync(join(out, 'icon.ico'), ico([32, 16, 24, 48, 64, 256]));
writeFileSync(join(out, 'icon.icns'), icns());
console.log(`icons written to ${out}`);
