#!/usr/bin/env python3
"""Zips a folder so that the same files always give the same zip:

  tools/zip_folder.py ZIP FOLDER CHANGELOG

The zip holds FOLDER itself, its name the top folder of every entry, and
everything below it, in the order of the names' bytes. Every entry gets
the date of the changelog's top entry (in UTC: a zip's dates have no time
zone) and a fixed mode (0755 for folders and programs, 0644 for the rest);
no owner, no access or change time, no extra field is stored."""
import datetime
import email.utils
import os
import re
import sys
import zipfile

FOLDER_MODE = 0o040755
PROGRAM_MODE = 0o100755
FILE_MODE = 0o100644
UNIX = 3  # the "made by" system whose modes the entries carry
MSDOS_FOLDER = 0x10


def changelog_date(path):
    """The date of the changelog's top entry, from its " -- NAME <MAIL>  DATE"
    line, as the fields of a zip entry's date."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            found = re.match(r"^ -- .*>  (.*\S)\s*$", line)
            if found:
                when = email.utils.parsedate_to_datetime(found.group(1))
                return when.astimezone(datetime.timezone.utc).timetuple()[:6]
    raise SystemExit("zip_folder: %s has no \" -- NAME <MAIL>  DATE\" line" % path)


def entries(folder):
    """(name in the zip, path) of the folder and everything below it, sorted."""
    top = os.path.basename(os.path.normpath(folder))
    found = [(top + "/", folder)]
    for parent, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(parent, name)
            inside = os.path.relpath(path, folder).replace(os.sep, "/")
            found.append((top + "/" + inside + ("/" if os.path.isdir(path) else ""), path))
    return sorted(found, key=lambda entry: entry[0].encode())


def main(args):
    if len(args) != 3:
        raise SystemExit("usage: zip_folder.py ZIP FOLDER CHANGELOG")
    target, folder, changelog = args
    if not os.path.isdir(folder):
        raise SystemExit("zip_folder: %s is not a folder" % folder)
    date = changelog_date(changelog)
    partial = target + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        for name, path in entries(folder):
            entry = zipfile.ZipInfo(name, date_time=date)
            entry.create_system = UNIX
            if name.endswith("/"):
                entry.external_attr = FOLDER_MODE << 16 | MSDOS_FOLDER
                archive.writestr(entry, b"")
                continue
            program = os.stat(path).st_mode & 0o111
            entry.external_attr = (PROGRAM_MODE if program else FILE_MODE) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                archive.writestr(entry, f.read(), compresslevel=9)
    os.replace(partial, target)


if __name__ == "__main__":
    main(sys.argv[1:])
