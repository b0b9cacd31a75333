#!/usr/bin/python3
"""A file system of one file whose reads fail from a given offset on.

failing_fs.py BACKING FAIL_AT MOUNTPOINT

MOUNTPOINT/FAIL.TXT has the bytes, size and dates of the file BACKING; a read
of it gives the bytes before FAIL_AT (a read that reaches past it stops
there) and fails with EIO from FAIL_AT on. Runs in the foreground until the
file system is unmounted. Reads go straight to this process (direct_io), one
request per read of the reader, so the offset of the failure is exact.
"""
import errno
import os
import stat
import sys

try:
    from fusepy import FUSE, FuseOSError, Operations  # Debian's name for it
except ImportError:
    from fuse import FUSE, FuseOSError, Operations


class FailingFile(Operations):
    def __init__(self, backing, fail_at):
        self.backing = backing
        self.fail_at = fail_at

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2}
        if path != "/FAIL.TXT":
            raise FuseOSError(errno.ENOENT)
        info = os.stat(self.backing)
        return {"st_mode": stat.S_IFREG | 0o444, "st_nlink": 1, "st_size": info.st_size,
                "st_mtime": info.st_mtime, "st_atime": info.st_atime,
                "st_ctime": info.st_ctime}

    def readdir(self, path, fh):
        return [".", "..", "FAIL.TXT"]

    def open(self, path, flags):
        if path != "/FAIL.TXT":
            raise FuseOSError(errno.ENOENT)
        return 0

    def read(self, path, size, offset, fh):
        if offset >= self.fail_at:
            raise FuseOSError(errno.EIO)
        with open(self.backing, "rb") as f:
            f.seek(offset)
            return f.read(min(size, self.fail_at - offset))


if __name__ == "__main__":
    backing, fail_at, mountpoint = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    FUSE(FailingFile(backing, fail_at), mountpoint, foreground=True, nothreads=True,
         direct_io=True, ro=True)
