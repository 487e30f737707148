'use strict'
// Checks the kernel's AMF0/AMF3 codecs and shared-object files against an AMF library that no
// one here wrote (amf0-ts and amf3-ts, the codecs of bytearray-node): values the library encodes
// must read back to the same canonical text with our codec, and values our codec writes must
// read back with the library. The canonical text is the one AmfInterop prints (see
// tools/AmfInterop.cpp).
//   node interop.js PATH/TO/AmfInterop
// Exit 77 (skipped) when the library is not installed.

const { execFileSync } = require('child_process')
const fs = require('fs')
const os = require('os')
const path = require('path')

// Object encodings, as the shared-object header numbers them.
const AMF0 = 0
const AMF3 = 3

let codecs, Stream
try {
  codecs = { [AMF0]: require('amf0-ts').AMF0, [AMF3]: require('amf3-ts').AMF3 }
  Stream = require('amf3-ts').Stream
} catch (e) {
  console.log('SKIP: the AMF library is not installed (npm ci in ' + __dirname + ')')
  process.exit(77)
}
const tool = process.argv[2]
if (!tool || !fs.existsSync(tool)) {
  console.error('usage: node interop.js PATH/TO/AmfInterop')
  process.exit(2)
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'amf-interop-'))
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }))

let passed = 0
let failed = 0
function check (name, actual, expected) {
  if (actual === expected) {
    passed++
    return
  }
  failed++
  const cut = (s) => (s !== undefined && s.length > 300 ? s.slice(0, 300) + '...' : s)
  console.log(`FAIL ${name}\n  got      ${cut(actual)}\n  expected ${cut(expected)}`)
}

// ---- canonical text of a JavaScript value -----------------------------------------------------

class Point {
  constructor (x, y) {
    this.x = x
    this.y = y
  }
}
const kPointAlias = 'com.vexa.Point'
// A class without alias: the library writes its instances as anonymous objects with sealed members.
class Sealed {
  constructor (a, b) {
    this.a = a
    this.b = b
  }
}
codecs[AMF0].registerClassAlias(kPointAlias, Point)

function quote (bytes) {
  let text = '"'
  for (const c of bytes) {
    if (c === 0x22 || c === 0x5c) text += '\\' + String.fromCharCode(c)
    else if (c >= 0x20 && c < 0x7f) text += String.fromCharCode(c)
    else text += '\\x' + c.toString(16).toUpperCase().padStart(2, '0')
  }
  return text + '"'
}

const utf8 = (s) => Buffer.from(s, 'utf8')
const byByteOrder = (a, b) => Buffer.compare(utf8(a), utf8(b))

function numberText (x) {
  if (Number.isNaN(x)) return 'n:NaN'
  if (Object.is(x, -0)) return 'n:-0'
  if (Number.isInteger(x) && Math.abs(x) < 2 ** 53) return 'n:' + x
  const b = Buffer.alloc(8)
  b.writeDoubleBE(x)
  return 'n:' + b.toString('hex').toUpperCase()
}

function membersText (value, keys) {
  return keys.sort(byByteOrder).map((k) => quote(utf8(k)) + ':' + canonical(value[k])).join(',')
}

function canonical (v) {
  if (v === null) return 'null'
  if (v === undefined) return 'undefined'
  if (typeof v === 'boolean') return String(v)
  if (typeof v === 'number') return numberText(v)
  if (typeof v === 'string') return quote(utf8(v))
  if (v instanceof Date) return 'd:' + v.getTime()
  if (Buffer.isBuffer(v)) return 'b:' + v.toString('hex').toUpperCase()
  // The library's byte-array class.
  if (v instanceof Stream) return canonical(Buffer.from(v.data))
  if (Array.isArray(v)) {
    let n = 0
    const dense = []
    while (Object.prototype.hasOwnProperty.call(v, n)) dense.push(canonical(v[n++]))
    const rest = Object.keys(v).filter((k) => !(/^\d+$/.test(k) && Number(k) < n))
    return '[' + dense.join(',') + '|' + membersText(v, rest) + ']'
  }
  if (v instanceof Point) return 'T' + quote(utf8(kPointAlias)) + '{' + membersText(v, Object.keys(v)) + '}'
  return '{' + membersText(v, Object.keys(v)) + '}'
}

// ---- the library's side -----------------------------------------------------------------------

const libEncode = (value, encoding) => Buffer.from(codecs[encoding].stringify(value))

// One value at the position: [bytes it took, value].
const libDecodeAt = (buffer, position, encoding) => codecs[encoding].parse(buffer, position)

// One value that must take every byte.
function libDecode (buffer, encoding) {
  const [used, value] = libDecodeAt(buffer, 0, encoding)
  if (used !== buffer.length) throw new Error(`${buffer.length - used} bytes left`)
  return value
}

// ---- our side ----------------------------------------------------------------------------------

const formatName = (encoding) => (encoding === AMF0 ? 'amf0' : 'amf3')

function runTool (args, env) {
  return execFileSync(tool, args, {
    encoding: 'latin1',
    maxBuffer: 64 << 20,
    env: Object.assign({}, process.env, { VEXA_PREFIX: path.join(work, 'prefix') }, env)
  })
}

// "<key>\t<text>" lines into a map.
function toolLines (output) {
  const lines = new Map()
  for (const line of output.split('\n')) {
    if (!line) continue
    const tab = line.indexOf('\t')
    lines.set(line.slice(0, tab), line.slice(tab + 1))
  }
  return lines
}

// ---- values the library writes and we read -----------------------------------------------------

const shared = { x: 1, label: 'shared' }
const sharedDate = new Date(1000000000000)
const sharedBytes = new Stream([1, 2, 3])
const mixed = Object.assign([1, 2], { name: 'mixed' })

const libCorpus = {
  null: null,
  undefined: undefined,
  true: true,
  false: false,
  zero: 0,
  minus_zero: -0,
  one_and_half: 1.5,
  minus_one: -1,
  u29_max: 268435455,
  u29_min: -268435456,
  u29_over: 268435456,
  u29_under: -268435457,
  int32_max: 2147483647,
  two_pow_53: 2 ** 53,
  max_double: Number.MAX_VALUE,
  min_subnormal: Number.MIN_VALUE,
  infinity: Infinity,
  minus_infinity: -Infinity,
  nan: NaN,
  empty_string: '',
  ascii: 'abc',
  utf8: 'grüß ✓ 𝄞',
  control_bytes: 'tab\tnul\0end"\\',
  string_65535: 'a'.repeat(65535),
  string_65536: 'b'.repeat(65536),
  utf8_long: 'ü'.repeat(40000),
  date: new Date(1367411696000),
  date_epoch: new Date(0),
  date_last: new Date(32535215999000),
  empty_object: {},
  empty_array: [],
  dense_array: [1, 'two', false, null],
  mixed_array: mixed,
  null_and_undefined: { n: null, u: undefined },
  nested: { level1: { level2: { level3: 'deep' }, sibling: -7 }, list: [1, [2, [3]]], app: 'first', 'grüß': 'key' },
  repeated_object: { first: shared, second: shared, list: [shared, shared] },
  repeated_strings: { same: 'same', other: 'same', list: ['same', 'same'] },
  same_traits: [{ a: 1 }, { a: 2 }, { b: 3 }],
  repeated_date: { first: sharedDate, second: sharedDate },
  typed_object: new Point(3, -4.25),
  sealed_object: new Sealed(1, 'two'),
  sealed_traits_repeated: [new Sealed(1, 'a'), new Sealed(2, 'b')],
  byte_array: new Stream([0, 1, 0xfe, 0xff, 0x61]),
  empty_byte_array: new Stream([]),
  repeated_byte_array: { first: sharedBytes, second: sharedBytes, last: 'x' }
}

const libSkips = {
  [AMF0]: {
    // The library's AMF0 writer has no byte arrays (no switch to AMF3).
    byte_array: true,
    empty_byte_array: true,
    repeated_byte_array: true,
    // The library gives dates AMF0 reference slots, which the format keeps for objects and arrays.
    repeated_date: true
  },
  [AMF3]: {
    // The library writes -0 as the integer 0.
    minus_zero: true,
    // Our reader refuses objects of named classes other than the collection, by design.
    typed_object: true,
    // The library puts each sealed member's name before its value instead of all names in the
    // traits, which no other AMF3 reader understands.
    sealed_object: true,
    sealed_traits_repeated: true
  }
}

function libToOurs (encoding) {
  const dir = path.join(work, 'lib-' + formatName(encoding))
  fs.mkdirSync(dir)
  const expected = new Map()
  for (const [name, value] of Object.entries(libCorpus)) {
    if (libSkips[encoding][name]) continue
    const file = path.join(dir, name + '.bin')
    fs.writeFileSync(file, libEncode(value, encoding))
    expected.set(file, canonical(value))
  }
  const actual = toolLines(runTool(['decode', formatName(encoding), ...expected.keys()]))
  for (const [file, text] of expected) {
    check(`library ${formatName(encoding)} -> ours: ${path.basename(file, '.bin')}`, actual.get(file), text)
  }
}

// ---- values we write and the library reads -----------------------------------------------------

const ourSkips = {
  [AMF0]: {
    // The library's AMF0 reader has no switch to AMF3 (0x11), which carries byte arrays.
    byte_array: true,
    empty_byte_array: true
  },
  [AMF3]: {
    // The library reads a dynamic object of a named class as an anonymous one.
    typed_object: true
  }
}

function oursToLib (encoding) {
  const dir = path.join(work, 'ours-' + formatName(encoding))
  fs.mkdirSync(dir)
  const expected = toolLines(runTool(['encode', formatName(encoding), dir]))
  // A tool that wrote nothing must not pass.
  check(`ours ${formatName(encoding)}: corpus written`, String(expected.size >= 40), 'true')
  for (const [name, text] of expected) {
    if (ourSkips[encoding][name]) continue
    const label = `ours ${formatName(encoding)} -> library: ${name}`
    let actual
    try {
      actual = canonical(libDecode(fs.readFileSync(path.join(dir, name + '.bin')), encoding))
    } catch (e) {
      actual = 'ERROR ' + e.message
    }
    check(label, actual, text)
  }
}

// ---- shared-object files -----------------------------------------------------------------------

function u29 (value) {
  if (value < 0x80) return Buffer.from([value])
  if (value < 0x4000) return Buffer.from([(value >> 7) | 0x80, value & 0x7f])
  if (value < 0x200000) return Buffer.from([(value >> 14) | 0x80, ((value >> 7) & 0x7f) | 0x80, value & 0x7f])
  return Buffer.from([(value >> 22) | 0x80, ((value >> 15) & 0x7f) | 0x80, ((value >> 8) & 0x7f) | 0x80, value & 0xff])
}

// A ".sol" file as the Flash runtime lays it out: 00 BF, u32 length of the rest, "TCSO",
// 00 04 00 00 00 00, u16 name length and name, u32 AMF version (0 or 3), then per entry the key
// (AMF0: u16 length and bytes; AMF3: U29 length * 2 + 1 and bytes), the value and one 00 byte.
function buildSol (name, encoding, entries) {
  const parts = [utf8('TCSO'), Buffer.from([0, 4, 0, 0, 0, 0])]
  const nameBytes = utf8(name)
  const nameLength = Buffer.alloc(2)
  nameLength.writeUInt16BE(nameBytes.length)
  const version = Buffer.alloc(4)
  version.writeUInt32BE(encoding)
  parts.push(nameLength, nameBytes, version)
  for (const [key, value] of Object.entries(entries)) {
    const keyBytes = utf8(key)
    if (encoding === AMF0) {
      const length = Buffer.alloc(2)
      length.writeUInt16BE(keyBytes.length)
      parts.push(length)
    } else {
      parts.push(u29(keyBytes.length * 2 + 1))
    }
    parts.push(keyBytes, libEncode(value, encoding), Buffer.from([0]))
  }
  const body = Buffer.concat(parts)
  const head = Buffer.alloc(6)
  head.writeUInt16BE(0x00bf)
  head.writeUInt32BE(body.length, 2)
  return Buffer.concat([head, body])
}

// Reads a ".sol" file field by field, checking each against the published layout; the values go
// through the library.
function parseSol (label, file) {
  const bytes = fs.readFileSync(file)
  check(`${label}: signature`, bytes.subarray(0, 2).toString('hex'), '00bf')
  check(`${label}: length field`, String(bytes.readUInt32BE(2)), String(bytes.length - 6))
  check(`${label}: tag`, bytes.subarray(6, 10).toString('latin1'), 'TCSO')
  check(`${label}: tag padding`, bytes.subarray(10, 16).toString('hex'), '000400000000')
  const nameLength = bytes.readUInt16BE(16)
  const name = bytes.subarray(18, 18 + nameLength).toString('utf8')
  let pos = 18 + nameLength
  const version = bytes.readUInt32BE(pos)
  pos += 4
  const entries = {}
  while (pos < bytes.length) {
    let keyLength
    if (version === AMF0) {
      keyLength = bytes.readUInt16BE(pos)
      pos += 2
    } else {
      // Keys are written inline, never as references.
      let header = 0
      for (let i = 0; i < 4; i++) {
        const b = bytes[pos++]
        header = i === 3 ? header * 256 + b : header * 128 + (b & 0x7f)
        if (i < 3 && !(b & 0x80)) break
      }
      check(`${label}: inline key at ${pos}`, String(header & 1), '1')
      keyLength = header >> 1
    }
    const key = bytes.subarray(pos, pos + keyLength).toString('utf8')
    pos += keyLength
    const [used, value] = libDecodeAt(bytes, pos, version)
    entries[key] = value
    pos += used
    check(`${label}: terminator after ${key}`, String(bytes[pos]), '0')
    pos++
  }
  return { name, version, entries }
}

function solChecks () {
  const dir = path.join(work, 'site')
  fs.mkdirSync(dir)
  const file = path.join(dir, 'VexaService.sol')

  // A fresh file as the kernel publishes it.
  runTool(['publish', dir, '11300'])
  const fresh = parseSol('fresh sol', file)
  check('fresh sol: name', fresh.name, 'VexaService')
  check('fresh sol: version', String(fresh.version), '3')
  check('fresh sol: entries', canonical(fresh.entries), canonical({ ACC: { port: 11300 } }))

  // A file of the player's with entries of its own, in both formats: we read it as written, and
  // after publication the player's entries are still there, unchanged.
  const playerEntries = {
    playerName: 'Anna',
    volume: 0.75,
    scores: [3, 1, 2],
    lastSeen: new Date(1600000000000),
    settings: { quality: 'high', subtitles: true, nested: { level: 2 } },
    ACC: { port: 1, owner: 'player' }
  }
  for (const encoding of [AMF0, AMF3]) {
    const label = `player sol ${formatName(encoding)}`
    fs.writeFileSync(file, buildSol('VexaService', encoding, playerEntries))
    check(`${label}: read by ours`, runTool(['sol', file]).trim(),
      `"VexaService"\t${encoding}\t${canonical(playerEntries)}`)
    runTool(['publish', dir, '4242'])
    const published = parseSol(label, file)
    check(`${label}: version kept`, String(published.version), String(encoding))
    check(`${label}: name kept`, published.name, 'VexaService')
    const expected = Object.assign({}, playerEntries, { ACC: { port: 4242, owner: 'player' } })
    check(`${label}: entries after publication`, canonical(published.entries), canonical(expected))
    check(`${label}: no bad copy`, String(fs.existsSync(file + '.bad')), 'false')
  }
}

for (const encoding of [AMF0, AMF3]) {
  libToOurs(encoding)
  oursToLib(encoding)
}
solChecks()

console.log(`${passed} passed, ${failed} failed`)
process.exit(failed === 0 ? 0 : 1)
