"""The Python package as a user installs it: every call, its errors, and edits killed midway.

Run with pytest against the installed package (make test installs the wheel into a fresh
virtual environment first); RFA names the rfa program whose version the package must carry."""

import io
import os
import signal
import subprocess
import sys
import textwrap

import pytest

import pellmor

BIG = bytes((i * 7 + i // 251) & 0xFF for i in range(300000))


@pytest.fixture
def folder(tmp_path):
    source = tmp_path / "src"
    (source / "sub").mkdir(parents=True)
    (source / "a.txt").write_bytes(b"alpha")
    (source / "sub" / "big.bin").write_bytes(BIG)
    (source / "sub" / "empty").write_bytes(b"")
    return source


@pytest.fixture
def archive_path(tmp_path, folder):
    path = tmp_path / "a.rfa"
    pellmor.create(path, folder)
    return path


def test_the_installed_package_is_tested():
    assert "site-packages" in pellmor.__file__, pellmor.__file__


def test_version_is_rfas():
    rfa = os.environ.get("RFA")
    if rfa is None:
        pytest.skip("RFA names no rfa program")
    output = subprocess.run([rfa, "--version"], check=True, capture_output=True, text=True)
    assert output.stdout.strip() == "rfa " + pellmor.__version__


def test_reading(archive_path):
    with pellmor.open(archive_path) as archive:
        assert archive.version_text == b"RFA Archive"
        assert len(archive) == 3
        members = archive.members()
        assert [(m.name, m.raw_name, m.size) for m in members] == [
            ("a.txt", b"a.txt", 5), ("sub/big.bin", b"sub/big.bin", len(BIG)),
            ("sub/empty", b"sub/empty", 0)]
        assert members[0].offset < members[1].offset
        assert "a.txt" in archive and b"sub/empty" in archive
        assert "a.tx" not in archive and "A.TXT" not in archive
        assert archive.read("a.txt") == b"alpha"
        assert archive.read(b"sub/big.bin") == BIG
        assert archive.read("sub/empty") == b""
        with pytest.raises(KeyError):
            archive.read("missing")
    assert archive.closed
    with pytest.raises(pellmor.Error):
        len(archive)


def test_open_member_reads_and_seeks(archive_path):
    with pellmor.open(archive_path) as archive:
        with archive.open_member("sub/big.bin") as member:
            assert member.readable() and member.seekable()
            assert member.read(10) == BIG[:10]
            cases = [(70000, io.SEEK_SET, 70000), (5, io.SEEK_CUR, 70105),
                     (-10, io.SEEK_END, len(BIG) - 10), (len(BIG) + 3, io.SEEK_SET, len(BIG) + 3)]
            for offset, whence, expected in cases:
                assert member.seek(offset, whence) == expected
                assert member.read(100) == BIG[expected:expected + 100]
            member.seek(0)
            assert member.read() == BIG
        with pytest.raises(KeyError):
            archive.open_member("missing")


@pytest.mark.parametrize("path, error, text", [
    ("missing.rfa", pellmor.Error, "cannot open archive: no such file or directory"),
    ("plain.txt", pellmor.NotAnArchive, "not an archive"),
])
def test_open_errors(tmp_path, path, error, text):
    (tmp_path / "plain.txt").write_bytes(b"just some text, no archive at all")
    with pytest.raises(error) as raised:
        pellmor.open(tmp_path / path)
    assert str(raised.value) == "%s: %s" % (tmp_path / path, text)
    with pytest.raises(ValueError):
        pellmor.open(tmp_path / path, mode="w")


def test_sharing(archive_path):
    with pellmor.open(archive_path) as reader, pellmor.open(archive_path) as second:
        assert len(reader) == len(second) == 3
        with pytest.raises(pellmor.Busy) as raised:
            pellmor.open(archive_path, "r+", wait=0.2)
        assert str(raised.value).endswith("cannot open archive: file is in use")
    with pellmor.open(archive_path, "r+"):
        with pytest.raises(pellmor.Busy):
            pellmor.open(archive_path)
    assert issubclass(pellmor.Busy, pellmor.Error)
    assert issubclass(pellmor.NotAnArchive, pellmor.Error)


def test_edits_refused_when_reading(archive_path, tmp_path):
    (tmp_path / "x").write_bytes(b"x")
    with pellmor.open(archive_path) as archive:
        for edit in (lambda: archive.write("x", b"x"), lambda: archive.insert(tmp_path / "x"),
                     lambda: archive.remove("a.txt"), archive.cleanup):
            with pytest.raises(pellmor.Error) as raised:
                edit()
            assert str(raised.value) == "archive is open for reading only"


def test_edits(archive_path, tmp_path):
    source = tmp_path / "plain.txt"
    source.write_bytes(b"from a file")
    with pellmor.open(archive_path, "r+") as archive:
        archive.write("new/c.txt", b"charlie")
        archive.write("new/c.txt", bytearray(b"delta"))
        archive.insert(source)
        archive.insert(source, name="deep/copy.txt")
        assert archive.read("new/c.txt") == b"delta"
        assert archive.read("plain.txt") == archive.read("deep/copy.txt") == b"from a file"
        assert len(archive) == 6
        with pytest.raises(ValueError):
            archive.write("n" * 251, b"x")
        archive.write("n" * 250, b"x")
        with pytest.raises(pellmor.Error) as raised:
            archive.insert(tmp_path / "none", name="none")
        assert str(raised.value) == "cannot read source file: no such file or directory"
        with pytest.raises(KeyError):
            archive.remove("never")
        archive.remove("n" * 250)
        archive.remove("sub/big.bin")
        calls = []
        assert archive.cleanup(progress=lambda done, total: calls.append((done, total))) >= len(BIG)
        assert calls and calls[-1][0] == calls[-1][1]
        assert archive.cleanup() == 0
        assert archive.verify() == []
    with pellmor.open(archive_path) as archive:
        assert [m.name for m in archive.members()] == [
            "a.txt", "sub/empty", "new/c.txt", "plain.txt", "deep/copy.txt"]


def test_verify_reports_problems_in_rfas_words(archive_path):
    # a.txt's entry in the index (its name's length, its name, then its stored size) made to
    # claim 100 bytes, which run into the next member's block.
    raw = bytearray(archive_path.read_bytes())
    at = raw.rindex(b"\x05\x00\x00\x00a.txt") + 9
    raw[at:at + 4] = (100).to_bytes(4, "little")
    archive_path.write_bytes(bytes(raw))
    with pellmor.open(archive_path) as archive:
        problems = archive.verify()
        offset = archive.members()[0].offset
    assert problems == ['entry 1 "sub/big.bin": block %d+%d overlaps entry 0 "a.txt" block %d+100'
                        % (offset + 5, len(BIG), offset)]


def test_progress_and_cancel(archive_path, folder, tmp_path):
    calls = []
    with pellmor.open(archive_path, "r+") as archive:
        def stop(done, total):
            calls.append((done, total))
            return False
        with pytest.raises(pellmor.Error) as raised:
            archive.write("stopped", BIG, progress=stop)
        assert str(raised.value) == "cancelled"
        assert calls == calls[:1]
        assert "stopped" not in archive and len(archive) == 3
        # None from the callable goes on; so does True.
        seen = []
        archive.write("kept", BIG, progress=lambda done, total: seen.append(done))
        assert seen[-1] == len(BIG) and seen == sorted(seen)

        # An exception in the callable stops the work and is raised from the call.
        def broken(done, total):
            raise RuntimeError("from the callable")
        with pytest.raises(RuntimeError):
            archive.write("broken", BIG, progress=broken)
        assert "broken" not in archive
        assert archive.verify() == []

        # Stopped cleanups and extractions: the archive reads as before.
        archive.remove("kept")
        archive.write("zzz", BIG)
        before = {m.name: archive.read(m.name) for m in archive.members()}
        with pytest.raises(pellmor.Error) as raised:
            archive.cleanup(progress=lambda done, total: False)
        assert str(raised.value) == "cancelled"
        assert archive.verify() == []
        assert {m.name: archive.read(m.name) for m in archive.members()} == before
        with pytest.raises(pellmor.Error) as raised:
            archive.extract(tmp_path / "stopped", progress=lambda done, total: False)
        assert str(raised.value) == "cancelled"
        assert not (tmp_path / "stopped" / "zzz").exists()
    stopped = tmp_path / "stopped.rfa"
    with pytest.raises(pellmor.Error):
        pellmor.create(stopped, folder, progress=lambda done, total: False)
    assert not stopped.exists()


def test_extract(archive_path, tmp_path):
    with pellmor.open(archive_path) as archive:
        calls = []
        archive.extract(tmp_path / "all", progress=lambda d, t: calls.append((d, t)))
        assert (tmp_path / "all" / "a.txt").read_bytes() == b"alpha"
        assert (tmp_path / "all" / "sub" / "big.bin").read_bytes() == BIG
        assert calls[-1] == (len(BIG) + 5, len(BIG) + 5)
        archive.extract(tmp_path / "one", names=["a.txt"], jobs=2)
        assert os.listdir(tmp_path / "one") == ["a.txt"]
        archive.extract(tmp_path / "pattern", names=["sub/*"], patterns=True)
        assert sorted(os.listdir(tmp_path / "pattern" / "sub")) == ["big.bin", "empty"]
        with pytest.raises(pellmor.ExtractError) as raised:
            archive.extract(tmp_path / "missing", names=["a.txt", "nothing"])
        assert raised.value.failures == [("nothing", "no such member")]
        assert (tmp_path / "missing" / "a.txt").exists()
        # An output that cannot be made fails its members alone.
        (tmp_path / "blocked").mkdir()
        (tmp_path / "blocked" / "sub").write_bytes(b"a file where a folder goes")
        with pytest.raises(pellmor.ExtractError) as raised:
            archive.extract(tmp_path / "blocked")
        assert [name for name, _ in raised.value.failures] == ["sub/big.bin", "sub/empty"]
        assert all(reason.startswith("cannot create output") for _, reason in
                   raised.value.failures)
        assert (tmp_path / "blocked" / "a.txt").read_bytes() == b"alpha"


def test_create(tmp_path, folder):
    path = tmp_path / "made.rfa"
    calls = []
    pellmor.create(path, folder, version_text="Custom 1", progress=lambda d, t: calls.append(d))
    assert calls[-1] == len(BIG) + 5
    with pellmor.open(path) as archive:
        assert archive.version_text == b"Custom 1"
    with pytest.raises(pellmor.Error) as raised:
        pellmor.create(path, folder)
    assert str(raised.value) == "%s: file exists" % path
    pellmor.create(path, folder, replace=True)
    with pytest.raises(ValueError):
        pellmor.create(tmp_path / "bad.rfa", folder, version_text="two  spaces")
    with pytest.raises(pellmor.Error):
        pellmor.create(tmp_path / "none.rfa", tmp_path / "no-folder")


NAMES = [b"plain.txt", "\u65e5\u672c/\u8a9e.txt".encode("cp932"), b"caf\xe9.txt",
         "caf\u00e9-utf8.txt".encode("utf-8")]


@pytest.mark.parametrize("names, expected", [
    (None, ["plain.txt", "\udc93\udcfa\udc96{/\udc8c\udcea.txt", "caf\udce9.txt",
            "caf\u00e9-utf8.txt"]),
    ("932", ["plain.txt", "\u65e5\u672c/\u8a9e.txt", None, None]),
    ("cp932", ["plain.txt", "\u65e5\u672c/\u8a9e.txt", None, None]),
    ("1252", ["plain.txt", None, "caf\u00e9.txt", "caf\u00c3\u00a9-utf8.txt"]),
    ("utf-8", ["plain.txt", None, "caf\udce9.txt", "caf\u00e9-utf8.txt"]),
])
def test_names_round_trip(tmp_path, names, expected):
    path = tmp_path / "names.rfa"
    (tmp_path / "empty").mkdir()
    pellmor.create(path, tmp_path / "empty")
    with pellmor.open(path, "r+") as archive:
        for raw in NAMES:
            archive.write(raw, raw)
    with pellmor.open(path, names=names) as archive:
        members = archive.members()
        assert [m.raw_name for m in members] == NAMES
        for member, want in zip(members, expected):
            if want is not None:
                assert member.name == want
            # Every name reads back by its str and its bytes.
            assert archive.read(member.name) == member.raw_name
            assert member.name in archive


def test_unknown_code_page(archive_path):
    with pytest.raises(ValueError):
        pellmor.open(archive_path, names="no-such-code-page")


KILLED_EDIT = textwrap.dedent("""
    import sys, time, pellmor
    path, edit = sys.argv[1], sys.argv[2]
    def tell(done, total):
        print(done, total, flush=True)
        time.sleep(0.02)
    with pellmor.open(path, "r+") as archive:
        if edit == "write":
            archive.write("sub/big.bin", bytes(4 * 1024 * 1024), progress=tell)
        elif edit == "sync":
            archive.sync(sys.argv[3], delete=True, progress=tell)
        else:
            archive.cleanup(progress=tell)
    print("finished", flush=True)
""")


@pytest.mark.parametrize("edit, calls", [("write", 1), ("write", 20), ("cleanup", 1),
                                         ("cleanup", 10), ("sync", 1), ("sync", 20)])
def test_edit_killed_midway_leaves_the_archive_before_or_after(tmp_path, folder, edit, calls):
    path = tmp_path / "killed.rfa"
    pellmor.create(path, folder)
    padding = b"p" * (2 * 1024 * 1024)
    with pellmor.open(path, "r+") as archive:
        archive.write("aaa/first", padding)  # a hole at the start for cleanup to close
        archive.write("zzz/last", padding)
        archive.remove("aaa/first")
        before = {m.name: archive.read(m.name) for m in archive.members()}
    # The sync's folder: a.txt as it is, sub/big.bin larger, sub/empty and the padding gone.
    synced = tmp_path / "synced"
    (synced / "sub").mkdir(parents=True)
    (synced / "a.txt").write_bytes(b"alpha")
    (synced / "sub" / "big.bin").write_bytes(bytes(4 * 1024 * 1024))
    expected = tmp_path / "expected.rfa"
    expected.write_bytes(path.read_bytes())
    with pellmor.open(expected, "r+") as archive:
        archive.sync(synced, delete=True)
        synced_members = {m.name: archive.read(m.name) for m in archive.members()}
    child = subprocess.Popen([sys.executable, "-c", KILLED_EDIT, str(path), edit, str(synced)],
                             stdout=subprocess.PIPE, text=True)
    lines = [child.stdout.readline() for _ in range(calls)]
    child.send_signal(signal.SIGKILL)
    child.wait()
    assert "finished\n" not in lines and all(lines), lines
    with pellmor.open(path) as archive:
        assert archive.verify() == []
        after = {m.name: archive.read(m.name) for m in archive.members()}
    if edit == "write":
        assert after in (before, dict(before, **{"sub/big.bin": bytes(4 * 1024 * 1024)}))
    elif edit == "sync":
        assert after in (before, synced_members)
    else:
        assert after == before


# --- sync, diff and hash, as rfa gives them ---

def rfa(*arguments, status=0):
    program = os.environ.get("RFA")
    if program is None:
        pytest.skip("RFA names no rfa program")
    run = subprocess.run([program] + [str(a) for a in arguments], capture_output=True)
    assert run.returncode == status, run.stderr
    return run.stdout.decode("utf-8", "surrogateescape"), run.stderr.decode("utf-8", "replace")


def changes_of(output):
    """rfa diff's and rfa sync's lines as (status, name), without sync's line of reclaimable
    bytes."""
    return [(line[0], line[2:]) for line in output.splitlines()
            if not line.startswith("reclaimable: ")]


@pytest.fixture
def mirror(tmp_path):
    """The folder src with other bytes of a.txt (same size), a new file, and no sub/."""
    mirror = tmp_path / "mirror"
    (mirror / "deep").mkdir(parents=True)
    (mirror / "a.txt").write_bytes(b"ALPHA")
    (mirror / "new.txt").write_bytes(b"new")
    (mirror / "deep" / "big.bin").write_bytes(BIG[:1000])
    return mirror


@pytest.mark.parametrize("a, b", [("archive", "src"), ("archive", "mirror"),
                                  ("mirror", "archive"), ("src", "mirror"),
                                  ("archive", "other")])
def test_diff_as_rfa(tmp_path, archive_path, folder, mirror, a, b):
    other = tmp_path / "other.rfa"
    pellmor.create(other, mirror)
    paths = {"archive": archive_path, "src": folder, "mirror": mirror, "other": other}
    found = pellmor.diff(paths[a], paths[b])
    output, _ = rfa("diff", paths[a], paths[b], status=1 if found else 0)
    assert found == changes_of(output)
    if (a, b) == ("archive", "mirror"):
        assert found == [("M", "a.txt"), ("A", "deep/big.bin"), ("A", "new.txt"),
                         ("D", "sub/big.bin"), ("D", "sub/empty")]


def test_diff_errors(tmp_path, folder):
    (tmp_path / "plain.txt").write_bytes(b"just some text, no archive at all")
    with pytest.raises(pellmor.NotAnArchive) as raised:
        pellmor.diff(folder, tmp_path / "plain.txt")
    assert str(raised.value) == "%s: not an archive" % (tmp_path / "plain.txt")
    with pytest.raises(pellmor.Error) as raised:
        pellmor.diff(tmp_path / "missing.rfa", folder)
    assert str(raised.value) == ("%s: cannot open archive: no such file or directory"
                                 % (tmp_path / "missing.rfa"))
    # A file that cannot be packed is told as rfa diff tells it.
    os.symlink("a.txt", folder / "link")
    with pytest.raises(pellmor.Error) as raised:
        pellmor.diff(folder, folder)
    assert str(raised.value).endswith("link: symbolic link (-L follows links)")
    _, errors = rfa("diff", folder, folder, status=2)
    assert "rfa: %s\n" % raised.value in errors


@pytest.mark.parametrize("options, arguments", [
    ({}, []),
    ({"delete": True}, ["--delete"]),
    ({"into": "mods"}, ["--into", "mods"]),
    ({"into": "sub/", "delete": True}, ["--into", "sub/", "--delete"]),
    ({"delete": True, "dry_run": True}, ["--delete", "--dry-run"]),
])
def test_sync_as_rfa(tmp_path, archive_path, mirror, options, arguments):
    ours = tmp_path / "ours.rfa"
    theirs = tmp_path / "theirs.rfa"
    ours.write_bytes(archive_path.read_bytes())
    theirs.write_bytes(archive_path.read_bytes())
    with pellmor.open(ours, "r+") as archive:
        done = archive.sync(mirror, **options)
        assert archive.verify() == []
    output, _ = rfa("sync", *arguments, theirs, mirror)
    assert done == changes_of(output) and done
    # The archives hold the same members, as both tools hash them.
    assert rfa("hash", ours) == rfa("hash", theirs)
    if options.get("dry_run"):
        assert ours.read_bytes() == archive_path.read_bytes()
    # Once in step, nothing more to do.
    with pellmor.open(ours, "r+") as archive:
        if not options.get("dry_run"):
            assert archive.sync(mirror, **options) == []


def test_sync_progress_errors_and_cancel(tmp_path, archive_path, mirror):
    with pellmor.open(archive_path) as archive:
        with pytest.raises(pellmor.Error) as raised:
            archive.sync(mirror)
        assert str(raised.value) == "archive is open for reading only"
        assert archive.sync(mirror, dry_run=True) == [("M", "a.txt"), ("A", "deep/big.bin"),
                                                      ("A", "new.txt")]
    with pellmor.open(archive_path, "r+") as archive:
        for into in ("/top", "a/../b", "a//b", "c:", "a\\b"):
            with pytest.raises(ValueError):
                archive.sync(mirror, into=into)
        with pytest.raises(pellmor.Error) as raised:
            archive.sync(tmp_path / "none")
        assert str(raised.value) == "%s: no such directory" % (tmp_path / "none")
        before = archive.hash()
        with pytest.raises(pellmor.Error) as raised:
            archive.sync(mirror, delete=True, progress=lambda done, total: False)
        assert str(raised.value) == "cancelled"
        assert archive.hash() == before and archive.verify() == []
        calls = []
        archive.sync(mirror, delete=True, progress=lambda done, total: calls.append((done, total)))
        assert calls[-1] == (1008, 1008) and calls == sorted(calls)
        calls.clear()
        assert archive.sync(mirror, delete=True, progress=lambda d, t: calls.append((d, t))) == []
        assert calls == [(0, 0)]
        (mirror / "link").symlink_to("a.txt")
        with pytest.raises(pellmor.Error) as raised:
            archive.sync(mirror)
        assert str(raised.value).endswith("link: symbolic link (-L follows links)")
        assert archive.verify() == []
    _, errors = rfa("sync", archive_path, mirror, status=1)
    assert errors == "rfa: %s\n" % raised.value
    assert issubclass(pellmor.SyncError, pellmor.Error)


def test_sync_leaves_out_a_file_replaced_while_it_runs(tmp_path, archive_path, mirror):
    # The sources go in in byte order of their names, and the progress hears of the bytes as the
    # copy buffer (1 MiB) fills: while deep/big.bin's are copied, before new.txt is opened, it is
    # replaced by another file, which is left out; the rest goes in.
    (mirror / "deep" / "big.bin").write_bytes(BIG * 10)
    replaced = []

    def replace_new(done, total):
        if not replaced:
            (mirror / "other").write_bytes(b"another file")
            os.replace(mirror / "other", mirror / "new.txt")
            replaced.append(done)

    with pellmor.open(archive_path, "r+") as archive:
        with pytest.raises(pellmor.SyncError) as raised:
            archive.sync(mirror, progress=replace_new)
        assert raised.value.failures == [("new.txt", "changed while being read")]
        assert raised.value.changes == [("M", "a.txt"), ("A", "deep/big.bin")]
        assert str(raised.value) == "1 file left out; the first: new.txt: changed while being read"
        assert "new.txt" not in archive and archive.read("a.txt") == b"ALPHA"
        assert archive.verify() == []


def test_hash_as_rfa(tmp_path, archive_path):
    with pellmor.open(archive_path, "r+") as archive:
        archive.write("caf\u00e9/\u65e5\u672c.txt", b"text")
        archive.write(b"caf\xe9.txt", b"in code page 1252")
    digests = pellmor.hash(archive_path)
    assert digests["a.txt"] == "8ed3f6ad685b959ead7022518e1af76cd816f8e8ec7ccdda1ed4018e8f2223f8"
    output, _ = rfa("hash", archive_path)
    lines = [line.split("  ", 1) for line in output.splitlines()]
    assert list(digests.items()) == [(name, digest) for digest, name in lines]
    with pellmor.open(archive_path, names="1252") as archive:
        assert archive.hash()["caf\u00e9.txt"] == digests["caf\udce9.txt"]


def test_hash_of_a_member_that_cannot_be_read(archive_path):
    # a.txt's stored size made to reach far past the end of the file.
    raw = bytearray(archive_path.read_bytes())
    at = raw.rindex(b"\x05\x00\x00\x00a.txt") + 9
    raw[at:at + 4] = (0x7FFFFFFF).to_bytes(4, "little")
    archive_path.write_bytes(bytes(raw))
    with pytest.raises(pellmor.Error) as raised:
        pellmor.hash(archive_path)
    output, errors = rfa("hash", archive_path, status=1)
    assert str(raised.value) == "1 member not hashed; the first: " + errors.strip()[len("rfa: "):]
    assert raised.value.code == 102
    assert len(output.splitlines()) == 2


# --- names by code page ---

@pytest.mark.parametrize("names, raw, text", [
    ("932", "\u65e5\u672c/\u30bd.txt".encode("cp932"), "\u65e5\u672c/\u30bd.txt"),
    ("cp932", "\u65e5\u672c/\u30bd.txt".encode("cp932"), "\u65e5\u672c/\u30bd.txt"),
    ("windows-1252", b"caf\xe9", "caf\u00e9"),
    ("1250", b"\x8a", "\u0160"),
    ("shift_jis", "\u65e5\u672c".encode("shift_jis"), "\u65e5\u672c"),
    ("utf-8", b"caf\xc3\xa9", "caf\u00e9"),
    ("UTF8", b"caf\xe9", "caf\udce9"),
    ("ansi", b"caf\xe9", "caf\udce9"),  # Linux: the bytes as they are, as rfa --names ansi
    ("932", b"caf\x81", "caf\udc81"),    # no text in code page 932
])
def test_names_decoded_and_encoded_by_code_page(tmp_path, names, raw, text):
    path = tmp_path / "names.rfa"
    (tmp_path / "empty").mkdir()
    pellmor.create(path, tmp_path / "empty")
    with pellmor.open(path, "r+") as archive:
        archive.write(raw, b"data")
    with pellmor.open(path, "r+", names=names) as archive:
        assert [(m.name, m.raw_name) for m in archive.members()] == [(text, raw)]
        # A name given as str goes back to the same bytes, and a new one is stored in the code
        # page.
        archive.write(text + ".copy", b"copy")
        assert archive.members()[1].raw_name == raw + b".copy"


def test_names_never_by_a_look_alike(tmp_path):
    path = tmp_path / "names.rfa"
    (tmp_path / "empty").mkdir()
    pellmor.create(path, tmp_path / "empty")
    with pellmor.open(path, "r+", names="1252") as archive:
        # No O for an O with a macron: a name that the code page cannot hold keeps its UTF-8.
        archive.write("\u014csaka.txt", b"x")
        archive.write("caf\u00e9.txt", b"x")
        assert [m.raw_name for m in archive.members()] == ["\u014csaka.txt".encode("utf-8"),
                                                            b"caf\xe9.txt"]


@pytest.mark.parametrize("names", ["no-such-code-page", "12345", "0", "cp12345"])
def test_unknown_code_pages(archive_path, names):
    with pytest.raises(ValueError):
        pellmor.open(archive_path, names=names)
