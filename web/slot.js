// A firmware image with a program in its slot, as tessel-bake --image writes
// it (qx_lib/program_slot.h gives the format): the header (magic word and
// version, length, CRC-32 of the text), the text, 0xFF to the end of the
// slot's 16 KiB; every other byte of the image as it was.

export const SLOT_ADDRESS = 0x08004000;
export const SLOT_SIZE = 16 * 1024;
export const SLOT_MAGIC = 0x014c5354;
const FLASH_START = 0x08000000;

let table = null;
export function crc32(bytes) {
  if (!table) {
    table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
  }
  let crc = 0xffffffff;
  for (const b of bytes) crc = table[(crc ^ b) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

// The whole slot for a loaded program text (CR LF already made LF).
export function slotContents(text) {
  const slot = new Uint8Array(SLOT_SIZE).fill(0xff);
  const view = new DataView(slot.buffer);
  view.setUint32(0, SLOT_MAGIC, true);
  view.setUint32(4, text.length, true);
  view.setUint32(8, crc32(text), true);
  slot.set(text, 12);
  return slot;
}

// The image (.bin from 0x08000000 through the slot, or the slot alone) with
// the new slot.
export function patchBin(image, slot) {
  const out = new Uint8Array(image);
  if (image.length === SLOT_SIZE) {
    out.set(slot, 0);
  } else if (image.length >= SLOT_ADDRESS - FLASH_START + SLOT_SIZE) {
    out.set(slot, SLOT_ADDRESS - FLASH_START);
  } else {
    throw new Error("the image has no program slot");
  }
  return out;
}

// An Intel HEX image with the data records in the slot's range rewritten
// and their checksums made again; every other character as it was.
export function patchHex(hexText, slot) {
  let upper = 0;
  let covered = 0;
  const rows = hexText.split("\n").map((row) => {
    const cr = row.endsWith("\r") ? "\r" : "";
    const line = cr ? row.slice(0, -1) : row;
    if (!line.startsWith(":")) return row;
    const rec = [];
    for (let i = 1; i + 1 < line.length; i += 2) rec.push(parseInt(line.slice(i, i + 2), 16));
    const count = rec[0];
    const address = (rec[1] << 8) | rec[2];
    const type = rec[3];
    if (type === 4) upper = ((rec[4] << 8) | rec[5]) * 0x10000;
    if (type === 2) upper = ((rec[4] << 8) | rec[5]) * 16;
    if (type !== 0) return row;
    for (let n = 0; n < count; ++n) {
      const at = upper + address + n;
      if (at >= SLOT_ADDRESS && at < SLOT_ADDRESS + SLOT_SIZE) {
        rec[4 + n] = slot[at - SLOT_ADDRESS];
        ++covered;
      }
    }
    let sum = 0;
    for (let n = 0; n < rec.length - 1; ++n) sum += rec[n];
    rec[rec.length - 1] = (0x100 - (sum & 0xff)) & 0xff;
    return ":" + rec.map((b) => b.toString(16).toUpperCase().padStart(2, "0")).join("") + cr;
  });
  if (covered !== SLOT_SIZE) throw new Error("the image has no program slot");
  return rows.join("\n");
}
