"""Read and edit RFA archives (*.rfa) from Python.

A thin layer over Pellmor's C library (libpellmor), loaded with ctypes: one wheel serves every
Python 3, and the interpreter lock is released while the library works.

    import pellmor
    with pellmor.open("game.rfa") as archive:
        for member in archive.members():
            print(member.name, member.size)
        data = archive.read("readme.txt")
"""

import codecs
import ctypes
import io
import os
import re
import sys

from pellmor._version import __version__

__all__ = [
    "Archive", "Member", "Error", "NotAnArchive", "Busy", "ExtractError", "SyncError",
    "open", "create", "diff", "hash", "__version__",
]

# --- the C library ---------------------------------------------------------------------------

_E_OPEN = 2
_E_NOT_ARCHIVE = 3
_E_NOT_FOUND = 7
_E_NAME_TOO_LONG = 19
_E_CANCELLED = 28
_E_NOT_IN_CODE_PAGE = 30
_E_INVALID = 100
_E_BUFFER = 101
_E_MEMBERS = 102
_FILE_IN_USE = 5
_MAX_WRITE_NAME = 250


class _Error(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int32), ("file_error", ctypes.c_int32),
                ("message", ctypes.c_char * 1024)]


class _Header(ctypes.Structure):
    _fields_ = [("version_length", ctypes.c_uint32), ("version_text", ctypes.c_char * 128),
                ("index_offset", ctypes.c_uint32), ("header_extra", ctypes.c_uint32),
                ("entry_count", ctypes.c_uint32), ("header_size", ctypes.c_uint32)]


class _Entry(ctypes.Structure):
    _fields_ = [("index", ctypes.c_uint32), ("name_length", ctypes.c_uint32),
                ("name", ctypes.c_char * 257), ("size", ctypes.c_uint32),
                ("offset", ctypes.c_uint32), ("second_size", ctypes.c_uint32),
                ("extra", ctypes.c_uint32 * 3)]


_PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_uint64)
_MEMBER = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(ctypes.c_char), ctypes.c_uint32,
                           ctypes.c_int32, ctypes.c_char_p)
_PROBLEM = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)
_CHANGE = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(ctypes.c_char),
                           ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint32)
_DIGEST = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(ctypes.c_char), ctypes.c_uint32,
                           ctypes.c_char_p)


def _load():
    here = os.path.dirname(os.path.abspath(__file__))
    names = ["pellmor.dll"] if sys.platform == "win32" else ["libpellmor.so.1"]
    candidates = [os.environ["PELLMOR_LIBRARY"]] if os.environ.get("PELLMOR_LIBRARY") else []
    candidates += [os.path.join(here, name) for name in names] + names
    failures = []
    for candidate in candidates:
        try:
            return ctypes.CDLL(candidate)
        except OSError as error:
            failures.append(str(error))
    raise ImportError("pellmor: the C library cannot be loaded: " + "; ".join(failures))


_lib = _load()
_P = ctypes.c_void_p
_E = ctypes.POINTER(_Error)
_u32, _u64, _int = ctypes.c_uint32, ctypes.c_uint64, ctypes.c_int
_SIGNATURES = {
    "pellmor_abi_version": (_u32, []),
    "pellmor_version": (ctypes.c_char_p, []),
    "pellmor_open": (_int, [ctypes.c_char_p, _int, ctypes.c_double, ctypes.POINTER(_P), _E]),
    "pellmor_close": (None, [_P]),
    "pellmor_header": (_int, [_P, ctypes.POINTER(_Header), _E]),
    "pellmor_count": (_u32, [_P]),
    "pellmor_entry_at": (_int, [_P, _u32, ctypes.POINTER(_Entry), _E]),
    "pellmor_find": (_int, [_P, ctypes.c_char_p, _u32, ctypes.POINTER(_Entry), _E]),
    "pellmor_read_at": (_int, [_P, ctypes.c_char_p, _u32, _u64, ctypes.c_void_p, _u64,
                               ctypes.POINTER(_u64), _E]),
    "pellmor_read": (_int, [_P, ctypes.c_char_p, _u32, ctypes.c_void_p, _u64,
                            ctypes.POINTER(_u64), _E]),
    "pellmor_set_progress": (None, [_P, _PROGRESS, ctypes.c_void_p]),
    "pellmor_extract": (_int, [_P, ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p), _u32, _int,
                               _u32, _MEMBER, ctypes.c_void_p, _E]),
    "pellmor_insert_file": (_int, [_P, ctypes.c_char_p, _u32, ctypes.c_char_p, _E]),
    "pellmor_insert_buffer": (_int, [_P, ctypes.c_char_p, _u32, ctypes.c_char_p, _u64, _E]),
    "pellmor_remove": (_int, [_P, ctypes.c_char_p, _u32, _E]),
    "pellmor_cleanup": (_int, [_P, ctypes.POINTER(_u64), _E]),
    "pellmor_verify": (_int, [_P, _PROBLEM, ctypes.c_void_p, ctypes.POINTER(_u32), _E]),
    "pellmor_create": (_int, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, _int,
                              _PROGRESS, ctypes.c_void_p, _E]),
    "pellmor_sync": (_int, [_P, ctypes.c_char_p, ctypes.c_char_p, _u32, _CHANGE, _MEMBER,
                            ctypes.c_void_p, _E]),
    "pellmor_diff": (_int, [ctypes.c_char_p, ctypes.c_char_p, _CHANGE, ctypes.c_void_p,
                            ctypes.POINTER(_u64), _E]),
    "pellmor_hash": (_int, [_P, _DIGEST, ctypes.c_void_p, _E]),
    "pellmor_code_page": (_int, [ctypes.c_char_p, ctypes.POINTER(_u32), _E]),
    "pellmor_name_to_utf8": (_int, [_u32, ctypes.c_char_p, _u32, ctypes.c_char_p, _u32,
                                    ctypes.POINTER(_u32), _E]),
    "pellmor_name_from_utf8": (_int, [_u32, ctypes.c_char_p, _u32, ctypes.c_char_p, _u32,
                                      ctypes.POINTER(_u32), _E]),
}
_SYNC_DELETE = 1
_SYNC_DRY_RUN = 2
for _name, (_result, _arguments) in _SIGNATURES.items():
    _function = getattr(_lib, _name)
    _function.restype = _result
    _function.argtypes = _arguments
if _lib.pellmor_abi_version() != 1:
    raise ImportError("pellmor: the C library has ABI version %d, this package needs 1"
                      % _lib.pellmor_abi_version())

# --- errors ----------------------------------------------------------------------------------


class Error(Exception):
    """A failure of the library; the message is rfa's reason text."""

    def __init__(self, message, code=0, file_error=0):
        super().__init__(message)
        self.code = code
        self.file_error = file_error


class NotAnArchive(Error):
    """The file holds no archive."""


class Busy(Error):
    """Another program holds the archive (it edits it, or reads it while an edit was asked)."""


class ExtractError(Error):
    """Some members were not extracted; `failures` lists (name, reason) for each of them."""

    def __init__(self, message, failures):
        super().__init__(message, _E_MEMBERS)
        self.failures = failures


class SyncError(Error):
    """Some files were left out of a sync (gone, unreadable, changed while read); the others went
    in. `failures` lists (name, reason) for each left out, `changes` what the sync did."""

    def __init__(self, message, failures, changes):
        super().__init__(message, _E_MEMBERS)
        self.failures = failures
        self.changes = changes


def _text(message):
    return message.decode("utf-8", "replace")


def _raise(error, subject=None):
    message = error.message.decode("utf-8", "replace")
    if subject is not None:
        message = "%s: %s" % (subject, message)
    if error.code == _E_NOT_ARCHIVE:
        raise NotAnArchive(message, error.code, error.file_error)
    if error.code == _E_OPEN and error.file_error == _FILE_IN_USE:
        raise Busy(message, error.code, error.file_error)
    raise Error(message, error.code, error.file_error)


def _path(path):
    return os.fsencode(os.fspath(path))


class _Progress:
    """The C callback for a Python progress callable: False from it stops the work; an
    exception from it stops the work too and is raised again once the call has returned."""

    def __init__(self, callable_):
        self.callable = callable_
        self.raised = None
        self.function = _PROGRESS(self._call) if callable_ is not None else _PROGRESS()

    def _call(self, context, done, total):
        try:
            return 0 if self.callable(done, total) is False else 1
        except BaseException as error:  # noqa: B902 - handed back to the caller below
            self.raised = error
            return 0

    def reraise(self):
        if self.raised is not None:
            raised, self.raised = self.raised, None
            raise raised


# --- names ---------------------------------------------------------------------------------


def _code_page(text):
    """The number of a code page as rfa's --names takes it; ValueError for one that is none."""
    number = _u32(0)
    error = _Error()
    if not _lib.pellmor_code_page(text.encode("ascii", "replace"), ctypes.byref(number),
                                  ctypes.byref(error)):
        raise ValueError("unknown code page for names: %r" % (text,))
    return number.value


class _Names:
    """How member names become str and back. A code page that rfa's --names takes ("932",
    "utf-8", "ansi"), or Python's codec name for one ("cp932"), goes through the C library's
    conversions, as rfa converts names; another codec name (such as "shift_jis") through Python's
    codec. Without one, and for a name that the conversion refuses, UTF-8 with surrogateescape:
    every name survives a round trip."""

    def __init__(self, names):
        self.page = None
        self.codec = None
        if names is None:
            return
        text = str(names)
        if text.lower() in ("utf-8", "utf8", "ansi") or text.isdigit():
            self.page = _code_page(text.lower())
            return
        try:
            codec = codecs.lookup(text).name
        except LookupError:
            raise ValueError("unknown code page for names: %r" % (names,)) from None
        number = re.fullmatch(r"cp(\d+)", codec)
        if codec == "utf-8":
            self.page = _code_page("utf-8")
        elif number is not None:
            try:
                self.page = _code_page(number.group(1))
            except ValueError:
                self.codec = codec
        else:
            self.codec = codec

    def _convert(self, function, data):
        capacity = 4 * len(data) + 1
        for _ in range(2):
            buffer = ctypes.create_string_buffer(capacity)
            length = _u32(0)
            error = _Error()
            if function(self.page, data, len(data), buffer, capacity, ctypes.byref(length),
                        ctypes.byref(error)):
                return buffer.raw[:length.value]
            if error.code != _E_BUFFER:
                return None
            capacity = length.value + 1
        return None

    def decode(self, raw):
        if self.page is not None:
            utf8 = self._convert(_lib.pellmor_name_to_utf8, raw)
            if utf8 is not None:
                return utf8.decode("utf-8")
        elif self.codec is not None:
            try:
                return raw.decode(self.codec)
            except UnicodeDecodeError:
                pass
        return raw.decode("utf-8", "surrogateescape")

    def encode(self, name):
        if self.page is not None:
            try:
                raw = self._convert(_lib.pellmor_name_from_utf8, name.encode("utf-8"))
            except UnicodeEncodeError:
                raw = None
            if raw is not None:
                return raw
        elif self.codec is not None:
            try:
                return name.encode(self.codec)
            except UnicodeEncodeError:
                pass
        return name.encode("utf-8", "surrogateescape")


# --- members ---------------------------------------------------------------------------------


class Member:
    """One entry of the index: `name` (str), `raw_name` (its bytes), `size`, `offset`."""

    __slots__ = ("name", "raw_name", "size", "offset", "index")

    def __init__(self, name, raw_name, size, offset, index):
        self.name = name
        self.raw_name = raw_name
        self.size = size
        self.offset = offset
        self.index = index

    def __repr__(self):
        return "Member(%r, size=%d, offset=%d)" % (self.name, self.size, self.offset)


class _MemberReader(io.RawIOBase):
    def __init__(self, archive, raw_name, size):
        super().__init__()
        self._archive = archive
        self._raw = raw_name
        self._size = size
        self._position = 0

    def readable(self):
        return True

    def seekable(self):
        return True

    def readinto(self, buffer):
        view = memoryview(buffer).cast("B")
        if self._position >= self._size or len(view) == 0:
            return 0
        wanted = min(len(view), self._size - self._position)
        chunk = (ctypes.c_char * wanted).from_buffer(view)
        got = _u64(0)
        error = _Error()
        if not _lib.pellmor_read_at(self._archive._handle(), self._raw, len(self._raw),
                                    self._position, chunk, wanted, ctypes.byref(got),
                                    ctypes.byref(error)):
            _raise(error)
        self._position += got.value
        return got.value

    def seek(self, offset, whence=io.SEEK_SET):
        if whence == io.SEEK_SET:
            position = offset
        elif whence == io.SEEK_CUR:
            position = self._position + offset
        elif whence == io.SEEK_END:
            position = self._size + offset
        else:
            raise ValueError("invalid whence: %r" % (whence,))
        if position < 0:
            raise ValueError("negative seek position %d" % position)
        self._position = position
        return position

    def tell(self):
        return self._position


# --- archives --------------------------------------------------------------------------------


class Archive:
    """An open archive. Use pellmor.open(); close it, or use it as a context manager."""

    def __init__(self, handle, path, mode, names):
        self._pointer = handle
        self.path = path
        self.mode = mode
        self._names = names
        self._members = None
        self._by_name = None

    # --- the handle ---
    def _handle(self):
        if self._pointer is None:
            raise Error("archive is closed")
        return self._pointer

    def close(self):
        if self._pointer is not None:
            _lib.pellmor_close(self._pointer)
            self._pointer = None

    @property
    def closed(self):
        return self._pointer is None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    def __repr__(self):
        return "<pellmor.Archive %r mode=%r%s>" % (self.path, self.mode,
                                                   " closed" if self.closed else "")

    # --- the header and the index ---
    @property
    def version_text(self):
        header = _Header()
        error = _Error()
        if not _lib.pellmor_header(self._handle(), ctypes.byref(header), ctypes.byref(error)):
            _raise(error)
        return header.version_text[:header.version_length]

    def __len__(self):
        return _lib.pellmor_count(self._handle())

    def members(self):
        """Every entry of the index, in index order."""
        if self._members is None:
            handle = self._handle()
            entry = _Entry()
            error = _Error()
            members = []
            for index in range(_lib.pellmor_count(handle)):
                if not _lib.pellmor_entry_at(handle, index, ctypes.byref(entry),
                                             ctypes.byref(error)):
                    _raise(error)
                raw = ctypes.string_at(entry.name, entry.name_length)
                members.append(Member(self._names.decode(raw), raw, entry.size, entry.offset,
                                      index))
            by_name = {}
            for member in members:
                by_name.setdefault(member.name, member)
            self._members, self._by_name = members, by_name
        return list(self._members)

    def _changed(self):
        self._members = self._by_name = None

    def _raw(self, name):
        """The bytes of a member name given as str (as members() decodes it) or bytes."""
        if isinstance(name, (bytes, bytearray)):
            return bytes(name)
        if not isinstance(name, str):
            raise TypeError("a member name is str or bytes, not %s" % type(name).__name__)
        if self._by_name is None:
            self.members()
        known = self._by_name.get(name)
        if known is not None:
            return known.raw_name
        return self._names.encode(name)

    def _writable_name(self, name):
        raw = self._raw(name)
        if len(raw) > _MAX_WRITE_NAME:
            raise ValueError("member name of %d bytes: at most %d" % (len(raw), _MAX_WRITE_NAME))
        if not raw:
            raise ValueError("empty member name")
        return raw

    def _member(self, name):
        raw = self._raw(name)
        entry = _Entry()
        error = _Error()
        if not _lib.pellmor_find(self._handle(), raw, len(raw), ctypes.byref(entry),
                                 ctypes.byref(error)):
            if error.code == _E_NOT_FOUND:
                raise KeyError(name)
            _raise(error)
        return raw, entry.size

    def __contains__(self, name):
        try:
            self._member(name)
        except KeyError:
            return False
        return True

    def getmember(self, name):
        raw, _ = self._member(name)
        return next(m for m in self.members() if m.raw_name == raw)

    # --- reading ---
    def read(self, name):
        """The member's bytes; KeyError when there is none of that name."""
        raw, size = self._member(name)
        buffer = ctypes.create_string_buffer(size) if size else None
        got = _u64(0)
        error = _Error()
        if not _lib.pellmor_read(self._handle(), raw, len(raw), buffer, size, ctypes.byref(got),
                                 ctypes.byref(error)):
            _raise(error)
        return buffer.raw[:got.value] if size else b""

    def open_member(self, name):
        """A readable, seekable binary file of the member, read as it is asked for."""
        raw, size = self._member(name)
        return io.BufferedReader(_MemberReader(self, raw, size))

    # --- extraction ---
    def extract(self, dest, names=None, jobs=None, progress=None, patterns=False):
        """Extracts every member (or those named, or matching the patterns) below dest.

        Extracts what it can and raises ExtractError, whose `failures` lists (name, reason),
        when any member failed or a name took no member."""
        handle = self._handle()
        if isinstance(names, (str, bytes)):
            names = [names]
        raws = [self._raw(n) for n in names] if names is not None else []
        array = (ctypes.c_char_p * max(1, len(raws)))(*raws)
        failures = []
        decode = self._names.decode

        def told(context, name, length, code, message):
            if code != 0:
                failures.append((decode(ctypes.string_at(name, length)), _text(message)))

        callback = _MEMBER(told)
        watcher = _Progress(progress)
        _lib.pellmor_set_progress(handle, watcher.function, None)
        error = _Error()
        try:
            done = _lib.pellmor_extract(handle, _path(dest), array if raws else None, len(raws),
                                        1 if patterns else 0, jobs or 0, callback, None,
                                        ctypes.byref(error))
        finally:
            _lib.pellmor_set_progress(handle, _PROGRESS(), None)
        watcher.reraise()
        if not done:
            if error.code == _E_MEMBERS:
                raise ExtractError(error.message.decode("utf-8", "replace"), failures)
            _raise(error)

    # --- edits ---
    def _edit(self, call, progress=None):
        handle = self._handle()
        watcher = _Progress(progress)
        _lib.pellmor_set_progress(handle, watcher.function, None)
        error = _Error()
        try:
            done = call(handle, ctypes.byref(error))
        finally:
            _lib.pellmor_set_progress(handle, _PROGRESS(), None)
            self._changed()
        watcher.reraise()
        if not done:
            _raise(error)

    def insert(self, path, name=None, progress=None):
        """Inserts the file at path as the member `name` (default: the file's own name);
        a member of that name is replaced."""
        if name is None:
            name = os.path.basename(os.fspath(path))
        raw = self._writable_name(name)
        source = _path(path)
        self._edit(lambda h, e: _lib.pellmor_insert_file(h, raw, len(raw), source, e), progress)

    def write(self, name, data, progress=None):
        """Stores the bytes `data` as the member `name`, like zipfile's writestr."""
        raw = self._writable_name(name)
        data = bytes(data)
        self._edit(lambda h, e: _lib.pellmor_insert_buffer(h, raw, len(raw), data, len(data), e),
                   progress)

    def remove(self, name):
        """Removes the member; KeyError when there is none of that name."""
        raw = self._raw(name)
        try:
            self._edit(lambda h, e: _lib.pellmor_remove(h, raw, len(raw), e))
        except Error as error:
            if error.code == _E_NOT_FOUND:
                raise KeyError(name) from None
            raise

    def cleanup(self, progress=None):
        """Compacts the archive in place; returns the bytes by which it became shorter."""
        reclaimed = _u64(0)
        self._edit(lambda h, e: _lib.pellmor_cleanup(h, ctypes.byref(reclaimed), e), progress)
        return reclaimed.value

    def verify(self):
        """The problems of the layout, as rfa verify words them; empty when there are none."""
        problems = []
        callback = _PROBLEM(lambda context, text: problems.append(text.decode("utf-8",
                                                                              "replace")))
        count = _u32(0)
        error = _Error()
        if not _lib.pellmor_verify(self._handle(), callback, None, ctypes.byref(count),
                                   ctypes.byref(error)):
            _raise(error)
        return problems

    def sync(self, folder, delete=False, into="", progress=None, dry_run=False):
        """Makes the members below the archive's folder `into` (the top by default) equal to the
        files below `folder` in one crash-safe edit, as rfa sync does: returns the (status, name)
        of each change in byte order of the names, "A" for a file that went in, "M" for a member
        that its file replaced and, with delete=True, "D" for a member without a file that was
        removed. dry_run=True tells what would change and writes nothing. Files left out (gone,
        unreadable, changed while read) raise SyncError once the others are in."""
        changes = []
        failures = []
        decode = self._names.decode

        def changed(context, status, name, length, size, old_size):
            changes.append((chr(status), decode(ctypes.string_at(name, length))))

        def left_out(context, name, length, code, message):
            failures.append((decode(ctypes.string_at(name, length)), _text(message)))

        change_function = _CHANGE(changed)
        left_out_function = _MEMBER(left_out)
        raw_into = self._names.encode(into) if into else None
        source = _path(folder)
        flags = (_SYNC_DELETE if delete else 0) | (_SYNC_DRY_RUN if dry_run else 0)
        try:
            self._edit(lambda h, e: _lib.pellmor_sync(h, source, raw_into, flags, change_function,
                                                      left_out_function, None, e), progress)
        except Error as error:
            if error.code == _E_MEMBERS:
                raise SyncError(str(error), failures, changes) from None
            if error.code == _E_INVALID:
                raise ValueError(str(error)) from None
            raise
        return changes

    def hash(self):
        """The SHA-256 of every member, name -> 64 lowercase hex digits, as rfa hash gives them;
        a name that stands twice is hashed at its first entry."""
        digests = {}
        decode = self._names.decode

        def told(context, name, length, sha256):
            digests[decode(ctypes.string_at(name, length))] = sha256.decode("ascii")

        function = _DIGEST(told)
        error = _Error()
        if not _lib.pellmor_hash(self._handle(), function, None, ctypes.byref(error)):
            _raise(error)
        return digests


def open(path, mode="r", names=None, wait=0):  # noqa: A001 - as the standard modules name it
    """Opens the archive at path: mode "r" reads (shared with other readers), "r+" edits (alone).
    While another program holds it, tries again for `wait` seconds. `names` is the code page of
    the member names ("932", "cp932", "utf-8", "ansi"); with None they are read as UTF-8."""
    if mode not in ("r", "r+"):
        raise ValueError("mode is 'r' or 'r+', not %r" % (mode,))
    decoding = _Names(names)
    handle = _P()
    error = _Error()
    if not _lib.pellmor_open(_path(path), 1 if mode == "r+" else 0, float(wait),
                             ctypes.byref(handle), ctypes.byref(error)):
        _raise(error, os.fspath(path))
    return Archive(handle, os.fspath(path), mode, decoding)


def create(path, folder, version_text=None, progress=None, replace=False):
    """Makes a new archive at path of every file below folder, named by their paths below it.
    An existing file is replaced only with replace=True."""
    if isinstance(version_text, str):
        version_text = version_text.encode("utf-8")
    watcher = _Progress(progress)
    error = _Error()
    done = _lib.pellmor_create(_path(path), _path(folder), version_text, 1 if replace else 0,
                               watcher.function, None, ctypes.byref(error))
    watcher.reraise()
    if not done:
        if error.code == 100:
            raise ValueError(error.message.decode("utf-8", "replace"))
        _raise(error, os.fspath(path))


def diff(a, b, names=None):
    """What differs between a (the old side) and b (the new side), each an archive's path or a
    folder's, as rfa diff tells it: a list of (status, name) in byte order of the names, "A" for a
    name only in b, "D" for one only in a, "M" for one whose bytes differ; empty when equal."""
    decoding = _Names(names)
    changes = []

    def changed(context, status, name, length, size, old_size):
        changes.append((chr(status), decoding.decode(ctypes.string_at(name, length))))

    function = _CHANGE(changed)
    error = _Error()
    if not _lib.pellmor_diff(_path(a), _path(b), function, None, None, ctypes.byref(error)):
        _raise(error)
    return changes


def hash(path, names=None):  # noqa: A001 - the name of rfa's command
    """The SHA-256 of every member of the archive at path: a dict name -> hex digest."""
    with open(path, names=names) as archive:
        return archive.hash()
