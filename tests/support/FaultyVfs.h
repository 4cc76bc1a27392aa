/*
 * Each VFS call and each file call is forwarded to the VFS that was the default before, except
 * that writes and truncations first ask refuse(). An opened file is a small wrapper with the real
 * file's bytes right behind it, in the one block that SQLite allocates. All files share one write
 * counter, so the database and its journal count together. Call install() before opening the
 * store, then failFrom() just before the step that should fail, and disarm() to let writes through
 * again.
 */
#pragma once

// A SQLite VFS over the platform's own that, once armed, refuses every write
// from the Nth on with SQLITE_FULL, as a full disk does, until disarmed.
// install() makes it the process's default, so a store opened afterwards
// goes through it without knowing.

#include <sqlite3.h>

namespace testsupport {

class FaultyVfs
{
public:
    // The object is built and registered on the first call, and later calls return the same one.
    // It is static because SQLite keeps pointers to m_vfs and m_io for as long as they are in use.
    static FaultyVfs &install()
    {
        static FaultyVfs vfs;
        return vfs;
    }

    // The nth write (1 = the next one) and every later one fail.
    void failFrom(int nth)
    {
        // Counting restarts here, so earlier writes do not matter. An nth of 0 or less refuses
        // nothing.
        m_failFrom = nth;
        m_writes = 0;
        m_tripped = false;
    }
    // Leaves m_tripped alone, so a test can disarm first and ask tripped() afterwards.
    void disarm() { m_failFrom = 0; }
    // Whether a write was refused since the last failFrom().
    bool tripped() const { return m_tripped; }

private:
    // `base` must stay the first member: SQLite only knows a sqlite3_file pointer, which is cast
    // to File and back.
    struct File
    {
        sqlite3_file base;
        sqlite3_file *real;
    };

    FaultyVfs()
    {
        // Must run before the registration below, or the lookup could return this VFS and the
        // calls would forward to themselves.
        m_real = sqlite3_vfs_find(nullptr);
        // Version 2 is the one that adds xCurrentTimeInt64, the last method filled in here.
        m_vfs.iVersion = 2;
        // Room for the wrapper and the real file together. With 8-byte pointers File takes 16
        // bytes, so the real file starts at byte 16.
        m_vfs.szOsFile = int(sizeof(File)) + m_real->szOsFile;
        m_vfs.mxPathname = m_real->mxPathname;
        m_vfs.zName = "quillon-faulty";
        // The lambdas become plain C function pointers and cannot capture `this`, so real() finds
        // the object through this field.
        m_vfs.pAppData = this;
        m_vfs.xOpen = &FaultyVfs::open;
        m_vfs.xDelete = [](sqlite3_vfs *v, const char *n, int s) { return real(v)->xDelete(real(v), n, s); };
        m_vfs.xAccess = [](sqlite3_vfs *v, const char *n, int f, int *o) { return real(v)->xAccess(real(v), n, f, o); };
        m_vfs.xFullPathname = [](sqlite3_vfs *v, const char *n, int size, char *out) {
            return real(v)->xFullPathname(real(v), n, size, out);
        };
        m_vfs.xDlOpen = [](sqlite3_vfs *v, const char *n) { return real(v)->xDlOpen(real(v), n); };
        m_vfs.xDlError = [](sqlite3_vfs *v, int n, char *m) { real(v)->xDlError(real(v), n, m); };
        m_vfs.xDlSym = [](sqlite3_vfs *v, void *h, const char *s) { return real(v)->xDlSym(real(v), h, s); };
        m_vfs.xDlClose = [](sqlite3_vfs *v, void *h) { real(v)->xDlClose(real(v), h); };
        m_vfs.xRandomness = [](sqlite3_vfs *v, int n, char *out) { return real(v)->xRandomness(real(v), n, out); };
        m_vfs.xSleep = [](sqlite3_vfs *v, int us) { return real(v)->xSleep(real(v), us); };
        m_vfs.xCurrentTime = [](sqlite3_vfs *v, double *t) { return real(v)->xCurrentTime(real(v), t); };
        m_vfs.xGetLastError = [](sqlite3_vfs *v, int n, char *m) { return real(v)->xGetLastError(real(v), n, m); };
        m_vfs.xCurrentTimeInt64 = [](sqlite3_vfs *v, sqlite3_int64 *t) {
            return real(v)->xCurrentTimeInt64(real(v), t);
        };

        // Version 3 promises the shared-memory and xFetch methods too. The forwards call them
        // unchecked, so the real VFS's files must offer them as well.
        m_io.iVersion = 3;
        m_io.xClose = [](sqlite3_file *f) { return inner(f)->pMethods->xClose(inner(f)); };
        m_io.xRead = [](sqlite3_file *f, void *b, int n, sqlite3_int64 o) {
            return inner(f)->pMethods->xRead(inner(f), b, n, o);
        };
        // The check comes first, so a refused write leaves the real file untouched.
        m_io.xWrite = [](sqlite3_file *f, const void *b, int n, sqlite3_int64 o) {
            return self().refuse() ? SQLITE_FULL : inner(f)->pMethods->xWrite(inner(f), b, n, o);
        };
        // A truncation uses up one number of the same count as a write. Syncs, deletions and
        // shared memory are not counted.
        m_io.xTruncate = [](sqlite3_file *f, sqlite3_int64 size) {
            return self().refuse() ? SQLITE_FULL : inner(f)->pMethods->xTruncate(inner(f), size);
        };
        m_io.xSync = [](sqlite3_file *f, int flags) { return inner(f)->pMethods->xSync(inner(f), flags); };
        m_io.xFileSize = [](sqlite3_file *f, sqlite3_int64 *s) { return inner(f)->pMethods->xFileSize(inner(f), s); };
        m_io.xLock = [](sqlite3_file *f, int l) { return inner(f)->pMethods->xLock(inner(f), l); };
        m_io.xUnlock = [](sqlite3_file *f, int l) { return inner(f)->pMethods->xUnlock(inner(f), l); };
        m_io.xCheckReservedLock = [](sqlite3_file *f, int *r) {
            return inner(f)->pMethods->xCheckReservedLock(inner(f), r);
        };
        m_io.xFileControl = [](sqlite3_file *f, int op, void *arg) {
            return inner(f)->pMethods->xFileControl(inner(f), op, arg);
        };
        m_io.xSectorSize = [](sqlite3_file *f) { return inner(f)->pMethods->xSectorSize(inner(f)); };
        m_io.xDeviceCharacteristics = [](sqlite3_file *f) {
            return inner(f)->pMethods->xDeviceCharacteristics(inner(f));
        };
        m_io.xShmMap = [](sqlite3_file *f, int r, int s, int e, void volatile **p) {
            return inner(f)->pMethods->xShmMap(inner(f), r, s, e, p);
        };
        m_io.xShmLock = [](sqlite3_file *f, int o, int n, int fl) {
            return inner(f)->pMethods->xShmLock(inner(f), o, n, fl);
        };
        m_io.xShmBarrier = [](sqlite3_file *f) { inner(f)->pMethods->xShmBarrier(inner(f)); };
        m_io.xShmUnmap = [](sqlite3_file *f, int d) { return inner(f)->pMethods->xShmUnmap(inner(f), d); };
        m_io.xFetch = [](sqlite3_file *f, sqlite3_int64 o, int n, void **p) {
            return inner(f)->pMethods->xFetch(inner(f), o, n, p);
        };
        m_io.xUnfetch = [](sqlite3_file *f, sqlite3_int64 o, void *p) {
            return inner(f)->pMethods->xUnfetch(inner(f), o, p);
        };
        sqlite3_vfs_register(&m_vfs, 1);
    }

    // File methods receive no sqlite3_vfs, so they reach the counters through the single instance.
    static FaultyVfs &self() { return install(); }
    static sqlite3_vfs *real(sqlite3_vfs *v) { return static_cast<FaultyVfs *>(v->pAppData)->m_real; }
    static sqlite3_file *inner(sqlite3_file *f) { return reinterpret_cast<File *>(f)->real; }

    static int open(sqlite3_vfs *v, const char *name, sqlite3_file *f, int flags, int *outFlags)
    {
        File *file = reinterpret_cast<File *>(f);
        // One File past the start, which is the space that szOsFile reserved.
        file->real = reinterpret_cast<sqlite3_file *>(file + 1);
        file->base.pMethods = nullptr;
        const int rc = real(v)->xOpen(real(v), name, file->real, flags, outFlags);
        // The methods are set only once the real file is open. While pMethods is null SQLite does
        // not call xClose, which would forward to a file that was not opened.
        if (rc == SQLITE_OK && file->real->pMethods)
            file->base.pMethods = &self().m_io;
        return rc;
    }

    bool refuse()
    {
        if (m_failFrom <= 0)
            return false;
        // After failFrom(3) the counter reads 1 and 2 for two writes that pass, then 3, which is
        // no longer below 3, so that write and the later ones are refused.
        if (++m_writes < m_failFrom)
            return false;
        m_tripped = true;
        return true;
    }

    sqlite3_vfs *m_real = nullptr;
    sqlite3_vfs m_vfs{};
    sqlite3_io_methods m_io{};
    int m_failFrom = 0;
    int m_writes = 0;
    bool m_tripped = false;
};

} // namespace testsupport
