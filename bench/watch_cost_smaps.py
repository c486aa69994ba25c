#!/usr/bin/env python3
# Groups /proc/PID/smaps by library or region: kB of Rss, Pss and private memory, largest first.
import collections, os, sys

maps = []
with open(sys.argv[1]) as f:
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
    elif m['perm'] == 'rw-p' and nxt and anonymous[i + 1] and nxt['perm'] == '---p' and m['lo'] % (64 << 20) == 0 and \
            nxt['hi'] - m['lo'] == 64 << 20:
        m['name'] = '[malloc arenas]'
    else:
        m['name'] = '[anon]'
groups = collections.defaultdict(lambda: [0, 0, 0])
for m in maps:
    name = m['name']
    if name.startswith('/SYSV'):
        name = '[SysV shm]'
    elif name.startswith('/memfd:'):
        name = '[memfd]'
    elif not name.startswith('['):
        name = os.path.basename(name)
    g = groups[name]
    g[0] += m['Rss']; g[1] += m['Pss']; g[2] += m['Private']
total = [sum(g[i] for g in groups.values()) for i in range(3)]
top = int(sys.argv[2]) if len(sys.argv) > 2 else 20
print('%8s %8s %8s  %s' % ('Rss kB', 'Pss kB', 'Priv kB', 'mapping'))
for name, g in sorted(groups.items(), key=lambda kv: -kv[1][0])[:top]:
    print('%8d %8d %8d  %s' % (g[0], g[1], g[2], name))
print('%8d %8d %8d  %s' % (total[0], total[1], total[2], 'total'))
