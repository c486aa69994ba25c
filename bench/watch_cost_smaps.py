#!/usr/bin/env python3
# Groups /proc/PID/smaps by library or region: kB of Rss, Pss and private memory, largest first.
#   watch_cost_smaps.py SMAPS [TOP]
#   watch_cost_smaps.py --against OTHER SMAPS [TOP]   both side by side, by kind of mapping, then by mapping
#                                                    with the largest differences in Rss first
import collections, os, sys


def read(path):
    maps = []
    with open(path) as f:
        for line in f:
            head = line.split(None, 5)
            if '-' in head[0] and len(head) >= 5 and not head[0].endswith(':'):
                lo, hi = (int(x, 16) for x in head[0].split('-'))
                maps.append({'lo': lo, 'hi': hi, 'perm': head[1], 'name': head[5].strip() if len(head) > 5 else '',
                             'Rss': 0, 'Pss': 0, 'Private': 0})
            elif head[0] in ('Rss:', 'Pss:'):
                maps[-1][head[0][:-1]] += int(head[1])
            elif head[0] in ('Private_Clean:', 'Private_Dirty:'):
                maps[-1]['Private'] += int(head[1])
    # Anonymous regions named by what made them: a thread's stack sits above its guard page, a malloc arena
    # is a 64 MB reservation whose used part is read-write and the rest inaccessible.
    anonymous = [not m['name'] for m in maps]
    for i, m in enumerate(maps):
        if not anonymous[i]:
            continue
        prev = maps[i - 1] if i else None
        nxt = maps[i + 1] if i + 1 < len(maps) else None
        if prev and anonymous[i - 1] and prev['perm'] == '---p' and prev['hi'] == m['lo'] and \
                prev['hi'] - prev['lo'] <= 64 << 10 and m['perm'] == 'rw-p':
            m['name'] = '[thread stacks]'
        elif m['perm'] == 'rw-p' and nxt and anonymous[i + 1] and nxt['perm'] == '---p' and \
                m['lo'] % (64 << 20) == 0 and nxt['hi'] - m['lo'] == 64 << 20:
            m['name'] = '[malloc arenas]'
        else:
            m['name'] = '[anon]'
    # The first file mapped, lowest in memory, is the program itself.
    program = next((m['name'] for m in maps if m['name'].startswith('/')), '')
    groups = collections.defaultdict(lambda: [0, 0, 0])
    kinds = collections.defaultdict(lambda: [0, 0, 0])
    for m in maps:
        name = m['name']
        if name.startswith('/SYSV') or name.startswith('/memfd:'):
            kind = 'shared with the X server (images, backing stores)'
        elif name.startswith('['):
            kind = 'heap, arenas, stacks, anonymous'
        elif name == program:
            kind = 'the program'
        elif '/qt5/' in name or os.path.basename(name).startswith('libQt5'):
            kind = 'Qt libraries and plugins'
        elif name.endswith(('.ttf', '.ttc', '.otf', '.pcf.gz')) or '/fontconfig/' in name:
            kind = 'fonts and font caches'
        elif '.so' in os.path.basename(name):
            kind = 'other libraries'
        else:
            kind = 'other files'
        if name.startswith('/SYSV'):
            name = '[SysV shm]'
        elif name.startswith('/memfd:'):
            name = '[memfd]'
        elif not name.startswith('['):
            name = os.path.basename(name)
        for table, key in ((groups, name), (kinds, kind)):
            table[key][0] += m['Rss']
            table[key][1] += m['Pss']
            table[key][2] += m['Private']
    total = [sum(g[i] for g in groups.values()) for i in range(3)]
    return groups, kinds, total


if sys.argv[1] == '--against':
    other_groups, other_kinds, other_total = read(sys.argv[2])
    groups, kinds, total = read(sys.argv[3])
    top = int(sys.argv[4]) if len(sys.argv) > 4 else 20
    zero = [0, 0, 0]

    def row(this, other, name):
        print('%8d %8d %+8d  %8d %8d  %8d %8d  %s' % (this[0], other[0], this[0] - other[0], this[1], other[1],
                                                     this[2], other[2], name))
    head = '%8s %8s %8s  %8s %8s  %8s %8s  %s' % ('Rss kB', 'other', 'more', 'Pss kB', 'other', 'Priv kB', 'other',
                                                  '%s')
    print(head % 'kind of mapping')
    for name in sorted(set(kinds) | set(other_kinds), key=lambda k: -(kinds.get(k, zero)[0] -
                                                                      other_kinds.get(k, zero)[0])):
        row(kinds.get(name, zero), other_kinds.get(name, zero), name)
    row(total, other_total, 'total')
    print(head % 'mapping')
    names = sorted(set(groups) | set(other_groups), key=lambda k: -abs(groups.get(k, zero)[0] -
                                                                       other_groups.get(k, zero)[0]))
    for name in names[:top]:
        row(groups.get(name, zero), other_groups.get(name, zero), name)
else:
    groups, kinds, total = read(sys.argv[1])
    top = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    print('%8s %8s %8s  %s' % ('Rss kB', 'Pss kB', 'Priv kB', 'mapping'))
    for name, g in sorted(groups.items(), key=lambda kv: -kv[1][0])[:top]:
        print('%8d %8d %8d  %s' % (g[0], g[1], g[2], name))
    print('%8d %8d %8d  %s' % (total[0], total[1], total[2], 'total'))
