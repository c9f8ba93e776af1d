#!/usr/bin/env python3
# The third-party notices against what ships: every library the programs load is named in them,
# and none of those named is under the GPL or AGPL alone (an LGPL one, or one also offered under
# the LGPL, is fine; so is the GCC runtime with its exception).
#   check_notices.py linux NOTICES PROGRAM...          shared libraries (ELF NEEDED), by Debian package, or
#                                                      by file name for one built for the program (and then
#                                                      what it needs in turn)
#   check_notices.py windows NOTICES OBJDUMP PREFIX EXE...
#                                                      DLLs beside the programs, and those they import but the system's;
#                                                      the static libraries of the Windows PREFIX built into them, as
#                                                      each program's linker map (EXE.map) shows
#   check_notices.py deb NOTICES CPACK_CONFIG           the .deb cpack makes holds the notices as they are
import os
import re
import subprocess
import sys
import tempfile

# Part of every Linux system: the C and C++ runtimes (and the sanitizers' of a test build).
SYSTEM_PACKAGES = re.compile(r'libc6|libstdc\+\+6|libgcc-s1|lib(a|ub|l|t)san\d+')
# GPL licences whose exception lets any program link them.
LINKING_EXCEPTIONS = ('GCC Runtime Library Exception',)
FIELDS = ('Debian package', 'Source', 'Used', 'Linux file', 'Windows file', 'Windows library', 'Copyright',
          'Licence')
DEB_PATH = './usr/share/doc/parvella-expenses/third-party-notices.txt'


def read_entries(path):
    """The numbered entries of the notices' list, each {'title', field: text}."""
    entries, entry, field = [], None, None
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if line == 'Licence texts':
                break
            title = re.match(r'(\d+)\. (.+)', line)
            if title:
                entry, field = {'title': title.group(2)}, None
                entries.append(entry)
                continue
            if entry is None or not line.startswith('   '):
                field = None
                continue
            named = re.match(r'   (%s): (.*)' % '|'.join(FIELDS), line)
            if named:
                field = named.group(1)
                entry[field] = named.group(2)
            elif field:
                entry[field] += ' ' + line.strip()
    return entries


def packages_of(entry):
    return {p.strip() for p in entry.get('Debian package', '').split('(')[0].split(',') if p.strip()}


def files_of(entry, field):
    return {f.strip().lower() for f in entry.get(field, '').split(',') if f.strip()}


def prefix_archives(map_file, prefix):
    """The static libraries under PREFIX that a linker map took members of (import libraries
    aside: their DLLs are checked as DLLs)."""
    prefix = os.path.realpath(prefix)
    archives = set()
    with open(map_file, encoding='utf-8', errors='replace') as f:
        for line in f:
            # The map opens with the archive members taken, each "ARCHIVE(MEMBER)" at the margin.
            if line.startswith(('Discarded input sections', 'Memory Configuration')):
                break
            member = re.match(r'(\S+\.a)\(', line)
            if not member or member.group(1).endswith('.dll.a'):
                continue
            path = os.path.realpath(member.group(1))
            if path.startswith(prefix + os.sep):
                archives.add(os.path.basename(path))
    return archives


def gpl_only(expression):
    """Whether a licence expression ("A or B", "A and B", "A with EXCEPTION") binds to the GPL."""
    for alternative in re.split(r'\s+or\s+', expression):
        parts = re.split(r'\s+and\s+', alternative)
        if not any(re.match(r'A?GPL', part.strip()) and not any(e in part for e in LINKING_EXCEPTIONS)
                   for part in parts):
            return False
    return True


def licence_of(entry):
    """The licence field's expression, before its explanation (a comma or a parenthesis)."""
    return re.split(r',|\(', entry.get('Licence', ''))[0].strip()


def debian_licence(package):
    """The licence of Debian's copyright file for everything (its header or "Files: *"), when
    the file is machine-readable."""
    try:
        with open('/usr/share/doc/%s/copyright' % package, encoding='utf-8') as f:
            paragraphs = f.read().split('\n\n')
    except OSError:
        return None
    if not paragraphs[0].startswith('Format:'):
        return None
    for paragraph in paragraphs:
        lines = paragraph.split('\n')
        if paragraph is paragraphs[0] or 'Files: *' in lines:
            for line in lines:
                if line.startswith('License:'):
                    return line[len('License:'):].strip()
    return None


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def package_of(library_path):
    """The Debian package that installed a library (merged /usr: dpkg may know either path)."""
    real = os.path.realpath(library_path)
    candidates = [library_path, real]
    for p in (library_path, real):
        candidates.append(p[len('/usr'):] if p.startswith('/usr/') else '/usr' + p)
    for candidate in candidates:
        found = subprocess.run(['dpkg', '-S', candidate], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(':')[0].strip()
    return None


def check_entries(entries):
    """Every entry states its licence, and none is the GPL's alone."""
    problems = []
    for entry in entries:
        if not licence_of(entry):
            problems.append('%s states no licence' % entry['title'])
        elif gpl_only(licence_of(entry)):
            problems.append('%s is under the GPL only: %s' % (entry['title'], licence_of(entry)))
    return problems


def check_linux(notices, programs):
    entries = read_entries(notices)
    problems = check_entries(entries)
    named = {p: e for e in entries for p in packages_of(e)}
    own = {f for e in entries for f in files_of(e, 'Linux file')}
    # The programs, and the libraries built for them, which are checked as the programs are.
    loaders, seen = list(programs), set(programs)
    while loaders:
        program = loaders.pop(0)
        needed = re.findall(r'\(NEEDED\)\s+Shared library: \[(.+)\]', run('readelf', '-d', program))
        loaded = run('ldd', program)
        resolved = dict(re.findall(r'^\s*(\S+) => (\S+)', loaded, re.M))
        # The dynamic loader, which ldd names by its path alone.
        resolved.update((os.path.basename(path), path) for path in re.findall(r'^\s*(/\S+) \(', loaded, re.M))
        for library in needed:
            if library not in resolved:
                problems.append('%s: %s is not found' % (program, library))
                continue
            package = package_of(resolved[library])
            if package is None and library.lower() in own:
                if resolved[library] not in seen:
                    seen.add(resolved[library])
                    loaders.append(resolved[library])
            elif package is None:
                problems.append('%s: %s (%s) comes from no Debian package' % (program, library, resolved[library]))
            elif SYSTEM_PACKAGES.fullmatch(package):
                continue
            elif package not in named:
                problems.append('%s: %s (package %s) is not named in the notices' % (program, library, package))
            else:
                licence = debian_licence(package)
                if licence and gpl_only(licence):
                    problems.append('%s: %s (package %s) is under the GPL only: %s'
                                    % (program, library, package, licence))
    return problems


def check_windows(notices, objdump, prefix, programs):
    entries = read_entries(notices)
    problems = check_entries(entries)
    named = {f for e in entries for f in files_of(e, 'Windows file')}
    named_libraries = {f for e in entries for f in files_of(e, 'Windows library')}
    for program in programs:
        map_file = program + '.map'
        if not os.path.isfile(map_file):
            problems.append('%s: no linker map %s' % (os.path.basename(program), map_file))
        else:
            for archive in sorted(prefix_archives(map_file, prefix)):
                if archive.lower() not in named_libraries:
                    problems.append('%s: %s is built in but not named in the notices' % (os.path.basename(program), archive))
        beside = {name.lower(): name for name in os.listdir(os.path.dirname(os.path.abspath(program)))}
        # What ships beside it (WebView2's loader is loaded at run time, never imported) ...
        dlls = {name for key, name in beside.items() if key.endswith('.dll')}
        for dll in re.findall(r'DLL Name: (\S+)', run(objdump, '-p', program)):
            # ... and what it imports, but for the system's own DLLs: neither beside it nor GNU-named.
            if dll.lower() in beside or dll.lower().startswith('lib'):
                dlls.add(dll)
        for dll in sorted(dlls):
            if dll.lower() not in named:
                problems.append('%s: %s is not named in the notices' % (os.path.basename(program), dll))
    return problems


def check_deb(notices, cpack_config):
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(['cpack', '--config', cpack_config, '-G', 'DEB', '-B', folder], check=True,
                       capture_output=True)
        debs = [f for f in os.listdir(folder) if f.endswith('.deb')]
        if len(debs) != 1:
            return ['cpack made %d packages: %s' % (len(debs), debs)]
        deb = os.path.join(folder, debs[0])
        if DEB_PATH not in run('dpkg-deb', '-c', deb).split():
            return ['%s does not hold %s' % (debs[0], DEB_PATH)]
        shipped = subprocess.run(['dpkg-deb', '--fsys-tarfile', deb], check=True, capture_output=True).stdout
        held = subprocess.run(['tar', '-xOf', '-', DEB_PATH], input=shipped, check=True, capture_output=True).stdout
        with open(notices, 'rb') as f:
            if held != f.read():
                return ['%s holds other notices than %s' % (debs[0], notices)]
    return []


def main(argv):
    modes = {'linux': (4, lambda a: check_linux(a[0], a[1:])),
             'windows': (6, lambda a: check_windows(a[0], a[1], a[2], a[3:])),
             'deb': (4, lambda a: check_deb(a[0], a[1]))}
    if len(argv) < 2 or argv[1] not in modes or len(argv) < modes[argv[1]][0]:
        print('usage: check_notices.py linux NOTICES PROGRAM... | windows NOTICES OBJDUMP PREFIX EXE... | '
              'deb NOTICES CPACK_CONFIG', file=sys.stderr)
        return 2
    problems = modes[argv[1]][1](argv[2:])
    for problem in problems:
        print('FAIL: ' + problem)
    if problems:
        return 1
    print('ok: the notices name what the programs load')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
