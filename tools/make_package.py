#!/usr/bin/env python3
"""Makes QIB.ZIP, the FreeDOS package of QIB.

  make_package.py --version V --com QIB.COM --manual QIB.TXT --license LICENSE
                  --source DIR --output QIB.ZIP

The package unpacks into the DOS directory as FDNPKG and FDIMPLES expect:

  APPINFO/QIB.LSM          the package's description
  BIN/QIB.COM              the program, byte for byte
  DOC/QIB/QIB.TXT          the manual
  DOC/QIB/LICENSE.TXT      the license
  SOURCE/QIB/SOURCES.ZIP   the files git tracks in DIR's HEAD commit

Text files get CR LF line ends. Every member is deflated, or stored when
that is smaller: DOS unzip tools and FDNPKG all read those two methods.
Every date is the HEAD commit's, and the members are sorted, so the same
commit and the same QIB.COM give the same bytes. The output is replaced
only when its bytes change, so the build may run this on every pass.
"""

import argparse
import io
import os
import subprocess
import sys
import tempfile
import zipfile
import zlib

# Info-ZIP's "made by" for files whose attributes are DOS's (zip -k) or Unix's.
MADE_ON_DOS = 0
MADE_ON_UNIX = 3
# DOS attributes: a folder, and a file as DOS leaves one it has just written.
DOS_DIRECTORY = 0x10
DOS_ARCHIVE = 0x20
# The flag that tells unzip a member is text, as zip sets it.
ZIP_TEXT = 1


class PackageError(Exception):
    """A failure that ends the run with one line."""


def git(source, *args, stdin=None):
    """Runs git in source and returns its output; a failure is a PackageError."""
    try:
        done = subprocess.run(["git", "-C", source, *args], input=stdin, capture_output=True)
    except OSError as error:
        raise PackageError(f"git cannot be run ({error.strerror}): SOURCES.ZIP is made from git's files")
    if done.returncode != 0:
        said = done.stderr.decode(errors="replace").strip().splitlines()
        raise PackageError(f"git {args[0]} failed in {source}: {said[0] if said else 'no message'}")
    return done.stdout


def check_checkout(source):
    """SOURCES.ZIP is this tree's, so source must be the top of its own checkout."""
    try:
        top = git(source, "rev-parse", "--show-toplevel").decode().strip()
    except PackageError:
        raise PackageError(f"{source} is not a git checkout: SOURCES.ZIP is made of the files git tracks")
    if os.path.realpath(top) != os.path.realpath(source):
        raise PackageError(f"{source} is not the top of a git checkout (git's top is {top})")


def commit_time(source):
    """The HEAD commit's date and time, as its committer's clock showed them."""
    stamp = git(source, "log", "-1", "--format=%cd", "--date=format:%Y %m %d %H %M %S", "HEAD")
    return tuple(int(field) for field in stamp.split())


def tracked_files(source):
    """(path, mode, contents) of every file in HEAD's tree, read from git itself."""
    listing = git(source, "ls-tree", "-r", "-z", "--full-tree", "HEAD").split(b"\0")
    entries = []
    for line in filter(None, listing):
        meta, path = line.split(b"\t", 1)
        mode, kind, name = meta.split()
        if kind == b"blob":
            entries.append((path.decode(), int(mode, 8), name))
    contents = read_blobs(source, [name for _, _, name in entries])
    return [(path, mode, data) for (path, mode, _), data in zip(entries, contents)]


def read_blobs(source, names):
    """The contents of the named blobs, in order, through one git cat-file."""
    out = io.BytesIO(git(source, "cat-file", "--batch", stdin=b"".join(n + b"\n" for n in names)))
    blobs = []
    for _ in names:
        header = out.readline().split()
        size = int(header[2])
        blobs.append(out.read(size))
        out.read(1)
    return blobs


def dos_text(data):
    """The text with CR LF line ends, whatever it had, and a last line end."""
    text = data.replace(b"\r\n", b"\n")
    if not text.endswith(b"\n"):
        text += b"\n"
    return text.replace(b"\n", b"\r\n")


def lsm(version, date):
    """The package's description, with the fields FreeDOS's tools read."""
    fields = [
        ("Title", "QIB"),
        ("Version", version),
        ("Entered-date", "%04d-%02d-%02d" % date[:3]),
        ("Description", "Stores lines of input in environment variables, for batch files"),
        ("Keywords", "batch, environment, variable, input, set"),
        ("Author", "the QIB authors"),
        ("Maintained-by", "the QIB authors"),
        ("Primary-site", "none yet; the sources are in SOURCE\\QIB\\SOURCES.ZIP"),
        ("Platforms", "DOS"),
        ("Copying-policy", "MIT"),
    ]
    lines = ["Begin3", *(f"{name + ':':<16}{value}" for name, value in fields), "End"]
    return dos_text("\n".join(lines).encode("ascii"))


def member(name, date, data, made_on, attributes, text=False):
    """A ZIP entry: deflated at the highest level, or stored when that is smaller."""
    info = zipfile.ZipInfo(name, date)
    info.create_system = made_on
    info.external_attr = attributes
    info.internal_attr = ZIP_TEXT if text else 0
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    smaller = len(packer.compress(data) + packer.flush()) < len(data)
    info.compress_type = zipfile.ZIP_DEFLATED if smaller else zipfile.ZIP_STORED
    return info, data


def zip_bytes(members):
    """A ZIP file of the members, sorted by name."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", compresslevel=9) as archive:
        for info, data in sorted(members, key=lambda m: m[0].filename):
            archive.writestr(info, data)
    return out.getvalue()


def sources_zip(source, date):
    """The tracked tree as it is in HEAD, with its Unix modes, for a rebuild."""
    return zip_bytes(member(path, date, data, MADE_ON_UNIX, mode << 16)
                     for path, mode, data in tracked_files(source))


def folders_of(names):
    """Every folder that holds one of the names, as a ZIP names a folder."""
    folders = set()
    for name in names:
        parts = name.split("/")[:-1]
        folders.update("/".join(parts[:n]) + "/" for n in range(1, len(parts) + 1))
    return sorted(folders)


def package_zip(args):
    """The package's bytes, from the arguments' files and the git checkout."""
    check_checkout(args.source)
    date = commit_time(args.source)
    texts = {
        "APPINFO/QIB.LSM": lsm(args.version, date),
        "DOC/QIB/QIB.TXT": dos_text(manual(args.manual)),
        "DOC/QIB/LICENSE.TXT": dos_text(read(args.license)),
    }
    binaries = {
        "BIN/QIB.COM": read(args.com),
        "SOURCE/QIB/SOURCES.ZIP": sources_zip(args.source, date),
    }
    files = {**texts, **binaries}
    members = [member(name, date, data, MADE_ON_DOS, DOS_ARCHIVE, name in texts)
               for name, data in files.items()]
    members += [member(name, date, b"", MADE_ON_DOS, DOS_DIRECTORY) for name in folders_of(files)]
    return zip_bytes(members)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as error:
        raise PackageError(f"cannot read {path}: {error.strerror}")


def manual(path):
    """The manual as the build configured it, with the version filled in."""
    text = read(path)
    if b"@PROJECT_VERSION@" in text:
        raise PackageError(f"{path} still says @PROJECT_VERSION@: it was copied, not configured")
    return text


def replace_if_changed(path, data):
    """Writes data to path through a file beside it, unless path holds it already."""
    try:
        if read(path) == data:
            return
    except PackageError:
        pass
    folder = os.path.dirname(os.path.abspath(path))
    with tempfile.NamedTemporaryFile(dir=folder, delete=False) as out:
        out.write(data)
    os.chmod(out.name, 0o644)
    os.replace(out.name, path)


def main():
    parser = argparse.ArgumentParser(description="Makes QIB.ZIP, the FreeDOS package of QIB.")
    for option in ("version", "com", "manual", "license", "source", "output"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()
    try:
        replace_if_changed(args.output, package_zip(args))
    except PackageError as error:
        print(f"make_package.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
