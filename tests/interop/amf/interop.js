'use strict'
// Checks the kernel's AMF0/AMF3 codecs and shared-object files against an AMF library that no
// one here wrote (amf0-ts and amf3-ts, the codecs of bytearray-node): values the library encodes
// must read back to the same canonical text with our codec, values our codec writes must read
// back with the library, and a player's file keeps every entry through the kernel's publication.
// The canonical text is the one AmfInterop prints (see tools/AmfInterop.cpp).
//   node interop.js PATH/TO/AmfInterop
// Exit 77 (skipped) when the library is not installed.

const { execFileSync } = require('child_process')
const fs = require('fs')
const os = require('os')
const path = require('path')

// Object encodings, as the shared-object header numbers them.
const AMF0 = 0
const AMF3 = 3

let codecs, Stream, Serializer3, Deserializer3
try {
  codecs = { [AMF0]: require('amf0-ts').AMF0, [AMF3]: require('amf3-ts').AMF3 }
  Stream = require('amf3-ts').Stream
  // The library's own serializer and deserializer, kept across the entries of one file as the
  // Flash runtime keeps its reference tables.
  Serializer3 = require('amf3-ts/dist/core/serializer').Serializer
  Deserializer3 = require('amf3-ts/dist/core/deserializer').Deserializer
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

const vectorKinds = [[Int32Array, 'vi'], [Uint32Array, 'vu'], [Float64Array, 'vd']]
const isVector = (v) => vectorKinds.some(([type]) => v instanceof type)
const isShared = (v) => v !== null && typeof v === 'object'

// The values inside a value, in any order: only how often each is met matters.
function children (v) {
  if (v instanceof Date || v instanceof Stream || Buffer.isBuffer(v) || isVector(v)) return []
  return Object.keys(v).map((k) => v[k])
}

// How often each object is met, not descending into one met before (as a writer sends a
// reference): an object met more than once is labelled, like AmfInterop does by identity.
function countShared (v, seen) {
  if (!isShared(v)) return
  const n = seen.get(v) || 0
  seen.set(v, n + 1)
  if (n === 0) children(v).forEach((c) => countShared(c, seen))
}

function canonical (root) {
  const seen = new Map()
  countShared(root, seen)
  const labels = new Map()

  const membersText = (value, keys) =>
    keys.sort(byByteOrder).map((k) => quote(utf8(k)) + ':' + text(value[k])).join(',')

  function body (v) {
    if (v instanceof Date) return 'd:' + (Number.isNaN(v.getTime()) ? 'NaN' : v.getTime())
    if (Buffer.isBuffer(v)) return 'b:' + v.toString('hex').toUpperCase()
    // The library's byte-array class.
    if (v instanceof Stream) return body(Buffer.from(v.data))
    for (const [type, kind] of vectorKinds) {
      if (v instanceof type) return kind + (Object.isExtensible(v) ? '' : '!') + '(' + Array.from(v, numberText).join(',') + ')'
    }
    if (Array.isArray(v)) {
      let n = 0
      const dense = []
      while (Object.prototype.hasOwnProperty.call(v, n)) dense.push(text(v[n++]))
      const rest = Object.keys(v).filter((k) => !(/^\d+$/.test(k) && Number(k) < n))
      return '[' + dense.join(',') + '|' + membersText(v, rest) + ']'
    }
    if (v instanceof Point) return 'T' + quote(utf8(kPointAlias)) + '{' + membersText(v, Object.keys(v)) + '}'
    return '{' + membersText(v, Object.keys(v)) + '}'
  }

  function text (v) {
    if (v === null) return 'null'
    if (v === undefined) return 'undefined'
    if (typeof v === 'boolean') return String(v)
    if (typeof v === 'number') return numberText(v)
    if (typeof v === 'string') return quote(utf8(v))
    let label = ''
    if (seen.get(v) > 1) {
      if (labels.has(v)) return '#' + labels.get(v) + '#'
      labels.set(v, labels.size + 1)
      label = '#' + labels.get(v) + '='
    }
    return label + body(v)
  }

  return text(root)
}

const fixed = (vector) => Object.preventExtensions(vector)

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
const sharedList = [1, 'two']
const mixed = Object.assign([1, 2], { name: 'mixed' })
const circular = { name: 'c' }
circular.self = circular
circular.inner = { back: circular }
const circularList = ['first']
circularList.push(circularList)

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
  date_milliseconds: new Date(1367411696123),
  date_before_1970: new Date(-1500),
  date_first: new Date(-8.64e15),
  date_last: new Date(8.64e15),
  date_invalid: new Date(NaN),
  empty_object: {},
  empty_array: [],
  dense_array: [1, 'two', false, null],
  mixed_array: mixed,
  null_and_undefined: { n: null, u: undefined },
  nested: { level1: { level2: { level3: 'deep' }, sibling: -7 }, list: [1, [2, [3]]], app: 'first', 'grüß': 'key' },
  repeated_object: { first: shared, second: shared, list: [shared, shared] },
  repeated_array: { first: sharedList, second: sharedList },
  repeated_strings: { same: 'same', other: 'same', list: ['same', 'same'] },
  same_traits: [{ a: 1 }, { a: 2 }, { b: 3 }],
  repeated_date: { first: sharedDate, second: sharedDate },
  circular_object: circular,
  circular_array: circularList,
  typed_object: new Point(3, -4.25),
  sealed_object: new Sealed(1, 'two'),
  sealed_traits_repeated: [new Sealed(1, 'a'), new Sealed(2, 'b')],
  byte_array: new Stream([0, 1, 0xfe, 0xff, 0x61]),
  empty_byte_array: new Stream([]),
  repeated_byte_array: { first: sharedBytes, second: sharedBytes, last: 'x' },
  // The library's writer refuses negative items of an int vector (its reader takes them).
  vector_int: new Int32Array([1, 0, 2147483647]),
  vector_int_fixed: fixed(new Int32Array([7])),
  vector_uint: new Uint32Array([0, 4294967295]),
  vector_double: new Float64Array([1.5, -0, NaN, Infinity]),
  vector_double_fixed: fixed(new Float64Array([])),
  repeated_vector: { first: new Int32Array([5]), second: null }
}
libCorpus.repeated_vector.second = libCorpus.repeated_vector.first

const libSkips = {
  [AMF0]: {
    // The library's AMF0 writer has no byte arrays or vectors (no switch to AMF3).
    byte_array: true,
    empty_byte_array: true,
    repeated_byte_array: true,
    vector_int: true,
    vector_int_fixed: true,
    vector_uint: true,
    vector_double: true,
    vector_double_fixed: true,
    repeated_vector: true,
    // The library gives dates AMF0 reference slots, which the format keeps for objects and arrays.
    repeated_date: true,
    // The library writes an array that holds itself as an ECMA array whose reference slot comes
    // after its members.
    circular_array: true
  },
  [AMF3]: {
    // The library writes -0 as the integer 0.
    minus_zero: true,
    // The library writes the class name of typed objects only with AMF0 aliases.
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
    // The library's AMF0 reader has no switch to AMF3 (0x11), which carries byte arrays and
    // vectors.
    byte_array: true,
    empty_byte_array: true,
    vector_int: true,
    vector_int_fixed: true,
    vector_uint: true,
    vector_double: true,
    // Dates take no reference slot in AMF0: a shared date goes out twice.
    shared_date: true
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
  check(`ours ${formatName(encoding)}: corpus written`, String(expected.size >= 50), 'true')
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

// The entries of a ".sol" file as the Flash runtime writes them, each key, value and one 00 byte:
// AMF0 keys are a u16 length and the bytes, each value on its own; AMF3 keys and values share
// one set of reference tables across the file.
function libEntries (encoding, entries) {
  if (encoding === AMF0) {
    const parts = []
    for (const [key, value] of Object.entries(entries)) {
      const length = Buffer.alloc(2)
      length.writeUInt16BE(utf8(key).length)
      parts.push(length, utf8(key), libEncode(value, AMF0), Buffer.from([0]))
    }
    return Buffer.concat(parts)
  }
  const stream = new Stream()
  const serializer = new Serializer3({ stream, mapping: codecs[AMF3].mapping })
  for (const [key, value] of Object.entries(entries)) {
    serializer.serializeString(key, false)
    serializer.serialize(value)
    stream.writeUnsignedByte(0)
  }
  return Buffer.from(stream.data)
}

// A ".sol" file as the Flash runtime lays it out: 00 BF, u32 length of the rest, "TCSO",
// 00 04 00 00 00 00, u16 name length and name, u32 AMF version (0 or 3), then the entries.
function buildSol (name, encoding, entriesBytes) {
  const nameBytes = utf8(name)
  const nameLength = Buffer.alloc(2)
  nameLength.writeUInt16BE(nameBytes.length)
  const version = Buffer.alloc(4)
  version.writeUInt32BE(encoding)
  const body = Buffer.concat([utf8('TCSO'), Buffer.from([0, 4, 0, 0, 0, 0]), nameLength, nameBytes, version, entriesBytes])
  const head = Buffer.alloc(6)
  head.writeUInt16BE(0x00bf)
  head.writeUInt32BE(body.length, 2)
  return Buffer.concat([head, body])
}

// Reads a ".sol" file field by field, checking each against the published layout; the entries
// go through the library (for AMF3 with one set of tables for the whole file).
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
  if (version === AMF3) {
    const stream = new Stream(Array.from(bytes.subarray(pos)))
    const deserializer = new Deserializer3({ stream, mapping: codecs[AMF3].mapping })
    while (stream.position < stream.data.length) {
      const key = deserializer.deserializeString()
      entries[key] = deserializer.deserialize()
      check(`${label}: terminator after ${key}`, String(stream.readUnsignedByte()), '0')
    }
    return { name, version, entries }
  }
  while (pos < bytes.length) {
    const keyLength = bytes.readUInt16BE(pos)
    pos += 2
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

// A fixed key inline (AMF3) for files written by hand.
const key3 = (key) => Buffer.concat([u29(utf8(key).length * 2 + 1), utf8(key)]).toString('hex')
const hex = (text) => Buffer.from(text.replace(/\s+/g, ''), 'hex')

// Player files, one kind of value each. The library writes those it can; the others are written
// here byte by byte as the format lays them out, with the text any reader must see in them.
function playerFiles () {
  const sharedEntry = { x: 1, label: 'shared' }
  const self = { name: 'self' }
  self.me = self
  return [
    { name: 'amf0 values', encoding: AMF0, entries: { playerName: 'Anna', volume: 0.75, scores: [3, 1, 2], settings: { quality: 'high', subtitles: true, nested: { level: 2 } } } },
    { name: 'amf3 values', encoding: AMF3, entries: { playerName: 'Anna', volume: 0.75, count: 12, scores: [3, 1, 2], settings: { quality: 'high', subtitles: true, nested: { level: 2 } } } },
    { name: 'amf0 acc of the player', encoding: AMF0, entries: { ACC: { port: 1, owner: 'player' }, z: 'player' } },
    { name: 'amf3 acc of the player', encoding: AMF3, entries: { ACC: { port: 1, owner: 'player' }, z: 'player' } },
    { name: 'amf0 dates', encoding: AMF0, entries: { millis: new Date(1367411696123), early: new Date(-1500), invalid: new Date(NaN) } },
    { name: 'amf3 dates', encoding: AMF3, entries: { millis: new Date(1367411696123), early: new Date(-1500), invalid: new Date(NaN) } },
    { name: 'amf3 vectors', encoding: AMF3, entries: { ints: new Int32Array([1, 2]), fixedInts: fixed(new Int32Array([3])), uints: new Uint32Array([4294967295]), numbers: new Float64Array([1.5, -0]) } },
    // Shared across entries: AMF3 references reach over the whole file, AMF0 ones within an entry.
    { name: 'amf0 shared and circular', encoding: AMF0, entries: { a: sharedEntry, list: [sharedEntry, sharedEntry], self } },
    { name: 'amf3 shared and circular', encoding: AMF3, entries: { a: sharedEntry, b: sharedEntry, list: [sharedEntry, 'shared', sharedEntry], self } },
    { name: 'amf3 xml', encoding: AMF3, bytes: key3('x') + '0B 09 3C 61 2F 3E 00', text: '{"x":x"<a/>"}' },
    { name: 'amf3 xml document', encoding: AMF3, bytes: key3('d') + '07 09 3C 61 2F 3E 00', text: '{"d":X"<a/>"}' },
    { name: 'amf3 vector of objects', encoding: AMF3, bytes: key3('v') + '10 05 01 0D 63 6F 6D 2E 50 74 0A 0B 01 01 01 00', text: '{"v":vo"com.Pt"!({},null)}' },
    { name: 'amf3 dictionary', encoding: AMF3, bytes: key3('d') + '11 07 01 06 03 6B 04 01 04 05 03 0A 0B 01 01 02 00', text: '{"d":D!("k"=>n:1,n:5=>true,{}=>false)}' },
    { name: 'amf3 named class', encoding: AMF3, bytes: key3('p') + '0A 23 05 50 74 03 79 03 78 04 02 04 01 00', text: '{"p":T"Pt"{"x":n:1,"y":n:2}}' },
    { name: 'amf3 named class with dynamic members', encoding: AMF3, bytes: key3('p') + '0A 1B 05 50 74 03 78 04 01 03 7A 02 01 00', text: '{"p":T"Pt"{"x":n:1,"z":false}}' },
    { name: 'amf3 circular through a vector and a dictionary', encoding: AMF3, bytes: key3('n') + '0A 0B 01 09 73 65 6C 66 0A 00 03 76 10 05 00 03 54 0A 00 0A 00 01 00' + key3('t') + '11 03 00 0A 00 06 03 6E 00', text: '{"n":#1={"self":#1#,"v":vo"T"(#1#,#1#)},"t":D(#1#=>"n")}' },
    { name: 'amf0 xml document', encoding: AMF0, bytes: '00 01 78 0F 00 00 00 04 3C 61 2F 3E 00', text: '{"x":X"<a/>"}' },
    { name: 'amf0 unsupported', encoding: AMF0, bytes: '00 01 75 0D 00', text: '{"u":undefined}' },
    { name: 'amf0 switch to amf3', encoding: AMF0, bytes: '00 01 76 11 0D 03 00 00 00 00 07 00 00 01 77 11 11 03 01 04 01 01 00', text: '{"v":vi(n:7),"w":D!(n:1=>null)}' }
  ]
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

  // A player's file: our reader sees what the library (or the format) says is in it, and after
  // publication every entry is still there, unchanged, with "ACC" holding the port.
  for (const player of playerFiles()) {
    const label = `player sol ${player.name}`
    const bytes = player.entries ? libEntries(player.encoding, player.entries) : hex(player.bytes)
    fs.writeFileSync(file, buildSol('VexaService', player.encoding, bytes))
    const libraryReads = Boolean(player.entries)
    const before = libraryReads ? parseSol(label + ' as written', file).entries : null
    const expected = libraryReads ? canonical(before) : player.text
    check(`${label}: read by ours`, runTool(['sol', file]).trim(), `"VexaService"\t${player.encoding}\t${expected}`)

    runTool(['publish', dir, '4242'])
    const acc = { port: 4242 }
    if (libraryReads && before.ACC) Object.assign(acc, before.ACC, { port: 4242 })
    const expectedAfter = libraryReads
      ? canonical(Object.assign({}, before, { ACC: acc }))
      : expected.replace(/^\{/, '{"ACC":{"port":n:4242},')
    check(`${label}: entries after publication, ours`, runTool(['sol', file]).trim(),
      `"VexaService"\t${player.encoding}\t${expectedAfter}`)
    if (libraryReads) {
      const published = parseSol(label, file)
      check(`${label}: version kept`, String(published.version), String(player.encoding))
      check(`${label}: name kept`, published.name, 'VexaService')
      check(`${label}: entries after publication, library`, canonical(published.entries), expectedAfter)
    }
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
