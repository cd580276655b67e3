#!/usr/bin/env python3
"""Consistency check of the user-interface translation tables.

Usage: python3 scripts/check_mui.py [--allow-missing] DIR

DIR holds one <TAG>.xml per language. EN.xml is the reference table; every
other file is a localized table joined to it by id. The runtime looks texts
up by their English wording and rewrites captions in place, so a localized
text that loses a printf placeholder, a mnemonic, an escape or the trailing
":"/"..." breaks formatting or caption matching at run time without any
visible error. This script catches those faults before they ship.
"""

import argparse
import os
import re
import sys
import xml.etree.ElementTree as ET

BOM = b'\xef\xbb\xbf'
XML_DECL = b'<?xml version="1.0" encoding="utf-8"?>'

TAGS = ('EN', 'BG', 'CA', 'DE', 'ES', 'FR', 'HANS', 'HANT', 'HU', 'ID',
        'IT', 'JA', 'KO', 'MS', 'PL', 'PT', 'RU', 'TH', 'TR', 'UK')

# Document order of the reference table. `up` and `down` appear twice; the
# loader keeps the first, so the repetition is harmless but must stay as is.
EN_IDS = (
    'exposure', 'color', 'misc', 'histogram', 'roi', 'size', 'pst', 'bitdepth',
    'bits', 'cooling', 'heat', 'camera', 'dfc', 'ffc', 'bandw', 'gl', 'st',
    'bpsmb', 'lightsource', 'adv', 'codec', 'format', 'ec', 'highfw', 'perct',
    'opt', 'tecam', 'hdr', 'dynamicdefect', 'val', 'glsh', 'rosh', 'globalrs',
    'log', 'poly', 'antise', 'tonem', 'sm', 'af', 'affocused', 'affocusing',
    'afdefocus', 'focus', 'reset', 'conj', '0mm', 'up', 'down', 'farea',
    'packed', 'pxf', 'lowpc', 'fpnc', 'exporm', 'blackbalance', 'ok', 'cancel',
    'en', 'dis', 'cont', 'defaults', 'default', 'error', 'snap', 'capture',
    'preview', 'live', 'colorand', 'grayand', 'name', 'index', 'export',
    'import', 'fset', 'qu', 'settings', 'neg', 'fs', 'zm', 'zoomw', 'wbrgb',
    'autoexposure', 'gain', 'exposuretime', 'range', 'exposuretimeempty',
    'exposuretimeinvalid', 'exposuretimeoutofrange', 'exposuretarget', 'black',
    'mau', 'ga', 'once', 'whitebalance', 'temperature', 'tint', 'hsb', 'hue',
    'saturation', 'brightness', 'contrastgamma', 'contrast', 'gamma',
    'moveroi', 'r', 'g', 'b', 'srp', 'spn', 'den', 'ac50', 'ac60', 'dc',
    'horizontal', 'vertical', 'flip', 'colorimage', 'grayimage', 'framerate',
    'tframe', 'powerfrequency', 'mode', 'low', 'high', 'sampling', 'bin',
    'skip', 'hl', 'lnoise', 'hlnoise', 'movespeed', 'refresh', 'auto', 'level',
    'blue', 'green', 'red', 'gray', 'left', 'right', 'save', 'load',
    'overwrite', 'managementellipsis', 'management', 'rename', 'remove',
    'exportellipsis', 'importellipsis', 'up', 'down', 'cg', 'on', 'off', 'fan',
    'tec', 'ttemp', 'ctemp', 'coolp', 'inputo', 'inputr', 'inputv',
    'pstgeneric', 'pstnullname', 'pstsamename', 'pstopenfile', 'pstfileformat',
    'pstproduct', 'errusb', 'errmode', 'failedtoopen', 'failedtopreview',
    'pullout', 'aepolicy', 'aemaxtm', 'aemaxga', 'aethold', 'aeexonl',
    'aeexpre', 'aegaonl', 'aegapre', 'debayer', 'bil', 'ahd', 'vng', 'ea',
    'dfctip', 'ffctip', 'importfail', 'exportfail', 'importmis', 'ebusy',
    'peak', 'aeotip', 'conmode', 'timeval', 'radius', 'strength', 'dead',
    'hot', 'cds', 'position',
)

# printf conversions as the wide printf of the message boxes understands them.
PLACEHOLDER = re.compile(
    r'%(?:%|[-+ #0]*(?:\*|\d+)?(?:\.(?:\*|\d+))?'
    r'(?:hh|h|ll|l|L|z|j|t|I64|I32|I)?[diouxXeEfgGaAcCsSpn])')
ESCAPE = re.compile(r'\\[rnt]')

# Caption matching only knows the ASCII forms; full-width variants would
# leave a CJK caption untranslated.
TRAILERS = ('...', ':', '\u2026', '\uff1a')


class Report:
    def __init__(self):
        self.errors = []

    def error(self, where, msg):
        self.errors.append('%s: %s' % (where, msg))


def placeholders(text):
    """Ordered placeholders, or None when a lone '%' would confuse printf."""
    found = []
    pos = 0
    while True:
        i = text.find('%', pos)
        if i < 0:
            return found
        m = PLACEHOLDER.match(text, i)
        if not m:
            return None
        found.append(m.group(0))
        pos = m.end()


def mnemonics(text):
    """Positions of mnemonic markers ("&&" is a literal ampersand)."""
    out = []
    i = 0
    while i < len(text):
        if text[i] == '&':
            if text[i + 1:i + 2] == '&':
                i += 2
                continue
            out.append(i)
        i += 1
    return out


def trailer(text):
    for t in TRAILERS:
        if text.endswith(t):
            return t
    return ''


def load(path, rep):
    """Return the list of (id, val) of one table, or None if unusable."""
    name = os.path.basename(path)
    with open(path, 'rb') as f:
        raw = f.read()
    if not raw.startswith(BOM):
        rep.error(name, 'missing UTF-8 byte-order mark')
        body = raw
    else:
        body = raw[len(BOM):]
    if not body.startswith(XML_DECL):
        rep.error(name, 'must start with %s' % XML_DECL.decode())
    try:
        root = ET.fromstring(raw)
    except ET.ParseError as e:
        rep.error(name, 'XML does not parse: %s' % e)
        return None
    if root.tag != 'mui':
        rep.error(name, 'root element is <%s>, expected <mui>' % root.tag)
        return None
    entries = []
    for n, child in enumerate(root, 1):
        where = '%s: element %d' % (name, n)
        if child.tag != 'str':
            rep.error(where, 'unexpected <%s>' % child.tag)
            continue
        if child.get('id') is None or child.get('val') is None:
            rep.error(where, 'needs both id and val attributes')
            continue
        entries.append((child.get('id'), child.get('val')))
    # One element per line keeps diffs between languages reviewable.
    lines = [l for l in body.decode('utf-8', 'replace').split('\n')
             if l.lstrip().startswith('<str')]
    if len(lines) != len(root) or any(l.count('<str') != 1 for l in lines):
        rep.error(name, 'expected exactly one <str> element per line')
    return entries


def check_reference(entries, rep):
    ids = [i for i, _ in entries]
    if len(ids) != len(EN_IDS) or len(set(ids)) != len(set(EN_IDS)):
        rep.error('EN.xml', '%d elements with %d distinct ids, expected %d '
                  'and %d' % (len(ids), len(set(ids)),
                              len(EN_IDS), len(set(EN_IDS))))
    for n, (got, want) in enumerate(zip(ids, EN_IDS), 1):
        if got != want:
            rep.error('EN.xml', 'element %d has id %r, expected %r'
                      % (n, got, want))
            break
    ref = {}
    for i, v in entries:
        if not v:
            rep.error('EN.xml', 'id %r has an empty text' % i)
        if i in ref and ref[i] != v:
            rep.error('EN.xml', 'repeated id %r with a different text' % i)
        ref.setdefault(i, v)
        if placeholders(v) is None:
            rep.error('EN.xml', 'id %r: stray "%%" in %r' % (i, v))
    return ref


def check_text(where, en, tr, rep):
    if not tr.strip():
        rep.error(where, 'empty text')
        return
    if tr != tr.strip() and en == en.strip():
        rep.error(where, 'leading or trailing whitespace in %r' % tr)
    p_en, p_tr = placeholders(en), placeholders(tr)
    if p_tr is None:
        rep.error(where, 'stray "%%" (write "%%%%" for a percent sign) in %r'
                  % tr)
    elif p_en is not None and p_en != p_tr:
        rep.error(where, 'placeholders %s, English has %s' % (p_tr, p_en))
    m_en, m_tr = mnemonics(en), mnemonics(tr)
    if len(m_en) != len(m_tr):
        rep.error(where, '%d "&" mnemonic(s), English has %d: %r'
                  % (len(m_tr), len(m_en), tr))
    for pos in m_tr:
        if not tr[pos + 1:pos + 2].isalnum():
            rep.error(where, '"&" must precede a letter: %r' % tr)
    if ESCAPE.findall(en) != ESCAPE.findall(tr):
        rep.error(where, 'escapes %s, English has %s'
                  % (ESCAPE.findall(tr), ESCAPE.findall(en)))
    t_en, t_tr = trailer(en), trailer(tr)
    if t_en != t_tr:
        def shown(t):
            return '"%s"' % t if t else 'neither ":" nor "..."'
        rep.error(where, 'ends with %s, English ends with %s: %r'
                  % (shown(t_tr), shown(t_en), tr))


def check_localized(name, entries, ref, rep):
    seen = set()
    for i, v in entries:
        where = '%s: id %r' % (name, i)
        if i not in ref:
            rep.error(where, 'not an id of EN.xml')
            continue
        if i in seen:
            rep.error(where, 'appears more than once')
            continue
        seen.add(i)
        check_text(where, ref[i], v, rep)
    missing = [i for i in ref if i not in seen]
    if missing:
        rep.error(name, '%d id(s) untranslated: %s'
                  % (len(missing), ', '.join(missing)))


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('dir')
    ap.add_argument('--allow-missing', action='store_true',
                    help='do not require all language tags to be present')
    args = ap.parse_args(argv)

    rep = Report()
    try:
        files = sorted(f for f in os.listdir(args.dir) if f.endswith('.xml'))
    except OSError as e:
        print('check_mui: %s' % e, file=sys.stderr)
        return 2
    tags = {f[:-4]: f for f in files}
    for tag in tags:
        if tag not in TAGS:
            rep.error(tags[tag], 'unknown language tag %r' % tag)
    if not args.allow_missing:
        for tag in TAGS:
            if tag not in tags:
                rep.error(args.dir, 'missing table %s.xml' % tag)

    tables = {}
    for tag, f in tags.items():
        entries = load(os.path.join(args.dir, f), rep)
        if entries is not None:
            tables[tag] = entries

    if 'EN' not in tables:
        if 'EN' not in tags:
            rep.error(args.dir, 'missing reference table EN.xml')
    else:
        ref = check_reference(tables['EN'], rep)
        for tag in sorted(tables):
            if tag != 'EN' and tag in TAGS:
                check_localized(tags[tag], tables[tag], ref, rep)

    for e in rep.errors:
        print(e, file=sys.stderr)
    if rep.errors:
        print('check_mui: %d problem(s) in %s' % (len(rep.errors), args.dir),
              file=sys.stderr)
        return 1
    print('check_mui: %d table(s) OK' % len(tables))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
