// Search directories, opening by path or "@" name with variants and backups, the byte, line
// and block reads, the writes, renaming, the start-up data check and the home directory.
#include "files/vfs.h"

#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "files/digest.h"
#include "files/memory.h"
#include "files/saf.h"
#include "files/vfs_file.h"
#include "platform/vant.h"

extern char** environ;

namespace {

constexpr int SEARCH_DIR_MAX = 2;
constexpr int BACKUP_COPY_CHUNK = 65536;
constexpr int BACKUP_NUMBER_MAX = 9999;
constexpr int GAME_DATA_DIGEST_BYTES = 1048576;
constexpr int GAME_DATA_PIECE = 256;

char* search_dirs[SEARCH_DIR_MAX];
char shipped_only_folder[VFS_NAME_MAX + 1];  // "" when the home is read as usual
int search_dir_count;
bool search_dirs_built;
void (*loading_tick)();

// Adds dir + "/" (runs of "/" collapsed) to the search list.
void add_search_dir(const char* dir) {
  if (search_dir_count < SEARCH_DIR_MAX) {
    char* joined = path_join(dir, "/");
    if (joined) search_dirs[search_dir_count++] = joined;
  }
}

bool file_exists(const char* path);

void build_search_dirs() {
  search_dirs_built = true;
  // The home directory: the per-user data folder, not created here.
  const char* data_home = getenv("XDG_DATA_HOME");
  const char* home = getenv("HOME");
  if (data_home && data_home[0] == '/') {
    char* dir = path_join(data_home, "/Skorvan/");
    if (dir) search_dirs[search_dir_count++] = dir;
  } else if (home && home[0]) {
    char* dir = path_join(home, "/.local/share/Skorvan/");
    if (dir) search_dirs[search_dir_count++] = dir;
  }
  // An empty SK_HOME would make the whole file system a data directory; it counts as unset.
  const char* sk_home = getenv("SK_HOME");
  if (sk_home && sk_home[0]) {
    add_search_dir(sk_home);
    return;
  }
  char program[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  if (length <= 0 || length >= ssize_t(sizeof program - 1)) return;
  program[length] = 0;
  char* slash = strrchr(program, '/');
  if (!slash) return;
  *slash = 0;
  // The build tree keeps the base archive beside the programs. An installed game goes from its
  // bin folder to its data folder by the relative path the build knows, so a moved prefix
  // still finds its data and the programs' folder is never indexed.
  char archive[PATH_MAX + 16];
  snprintf(archive, sizeof archive, "%s/zzzz.saf", program);
  if (!file_exists(archive)) {
    if (strlen(program) + 1 + strlen(SK_DATA_FROM_BIN) >= sizeof program) return;
    strcat(program, "/" SK_DATA_FROM_BIN);
  }
  add_search_dir(program);
}

void free_search_dirs() {
  for (int i = 0; i < search_dir_count; i++) mem_free(search_dirs[i]);
  search_dir_count = 0;
  search_dirs_built = false;
}

bool is_reading_mode(const char* mode) { return strchr(mode, 'r') && !strchr(mode, '+'); }

// Whether a data name lies under the folder read without the home.
bool read_shipped_only(const char* data_name) {
  const size_t n = strlen(shipped_only_folder);
  return n && strncasecmp(data_name, shipped_only_folder, n) == 0 && data_name[n] == '/';
}

// Creates every missing directory on path: the prefix before each "/". Errors are ignored;
// the open that follows tells.
void make_directories(const char* path) {
  size_t length = strlen(path);
  if (length > size_t(VFS_PATH_MAX)) return;
  char prefix[VFS_PATH_MAX + 1];
  for (size_t i = 1; i < length; i++) {
    if (path[i] != '/') continue;
    memcpy(prefix, path, i);
    prefix[i] = 0;
    mkdir(prefix, 0777);
  }
}

// fopen that refuses anything but a regular file when reading: a directory opens on this
// platform but holds no data, and opening a pipe waits for a writer that may never come.
FILE* open_stream(const char* path, const char* mode) {
  struct stat before;
  if (is_reading_mode(mode) && stat(path, &before) == 0 && !S_ISREG(before.st_mode)) return nullptr;
  FILE* stream = fopen(path, mode);
  if (stream && is_reading_mode(mode)) {
    struct stat info;
    if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) {
      fclose(stream);
      return nullptr;
    }
  }
  return stream;
}

bool file_exists(const char* path) {
  FILE* stream = open_stream(path, "rb");
  if (!stream) return false;
  fclose(stream);
  return true;
}

constexpr int BACKUP_NAME_MAX = VFS_BACKUP_PATH_MAX + 16;

// Copies path to the first free "path.~N~", whose name goes to backup. 1 on success.
int make_backup(const char* path, char (&backup)[BACKUP_NAME_MAX]) {
  int number = 1;
  for (; number <= BACKUP_NUMBER_MAX; number++) {
    snprintf(backup, sizeof backup, "%s.~%d~", path, number);
    if (!file_exists(backup)) break;
  }
  if (number > BACKUP_NUMBER_MAX) return 0;
  FILE* from = fopen(path, "rb");
  if (!from) return 0;
  FILE* to = fopen(backup, "wb");
  if (!to) {
    fclose(from);
    return 0;
  }
  auto* chunk = static_cast<char*>(mem_alloc(BACKUP_COPY_CHUNK));
  int ok = chunk != nullptr;
  while (ok) {
    size_t got = fread(chunk, 1, BACKUP_COPY_CHUNK, from);
    if (got && fwrite(chunk, 1, got, to) != got) ok = 0;
    if (got < size_t(BACKUP_COPY_CHUNK)) {
      if (!feof(from)) ok = 0;
      break;
    }
  }
  mem_free(chunk);
  fclose(from);
  if (fclose(to) != 0) ok = 0;
  return ok;
}

// Opens a real path: directory creation and backup for writing, variants for reading.
VfsFile* open_path(const char* path, const char* mode) {
  bool backup = mode[0] == '~';
  const char* stdio_mode = backup ? mode + 1 : mode;
  bool reading = is_reading_mode(stdio_mode);
  if (!reading) make_directories(path);
  if (backup) {
    if (strlen(path) > size_t(VFS_BACKUP_PATH_MAX)) return nullptr;
    char kept[BACKUP_NAME_MAX];
    if (file_exists(path) && !make_backup(path, kept)) return nullptr;
  }
  FILE* stream = open_stream(path, stdio_mode);
  if (stream) return vfs_open_stream(stream, 0, VFS_LENGTH_MAX, 0, 0);
  if (!reading) return nullptr;
  static const struct {
    const char* suffix;
    int compressed, scrambled;
  } VARIANTS[] = {{".gz", 1, 0}, {".scram", 0, 1}, {".gz.scram", 1, 1}};
  char variant[VFS_PATH_MAX + 1];
  for (const auto& v : VARIANTS) {
    if (strlen(path) + strlen(v.suffix) > size_t(VFS_PATH_MAX)) return nullptr;
    snprintf(variant, sizeof variant, "%s%s", path, v.suffix);
    stream = open_stream(variant, stdio_mode);
    // The first variant that exists decides; a broken header does not fall through.
    if (stream) return vfs_open_stream(stream, 0, VFS_LENGTH_MAX, v.compressed, v.scrambled);
  }
  return nullptr;
}

// Bytes of data still allowed before the handle's length.
int32_t room(const VfsFile* file) { return file->length - file->position; }

// Up to n data bytes below the pushback, counted into position.
int take(VfsFile* file, uint8_t* buffer, int n) {
  if (n > room(file)) n = room(file);
  if (n <= 0) return 0;
  int got;
  if (file->compressed) {
    got = gz_read(file, buffer, n);
  } else if (file->scrambled) {
    got = scram_read(file->scramble, buffer, n);
  } else if (n == 1) {
    int c = getc_unlocked(file->file);
    if (c < 0) return 0;
    buffer[0] = uint8_t(c);
    got = 1;
  } else {
    got = int(fread(buffer, 1, size_t(n), file->file));
  }
  file->position += got;
  return got;
}

}  // namespace

int vfs_home_path(const char* name, char* out, size_t size) {
  int written;
  if (name[0] == '@') {
    const char* home = vfs_search_dir(0);
    if (!home) return 0;
    written = snprintf(out, size, "%s%s", home, name + 1);
  } else {
    written = snprintf(out, size, "%s", name);
  }
  return written >= 0 && size_t(written) < size;
}

char* path_join(const char* a, const char* b) {
  if (!a || !b) return nullptr;
  size_t la = strlen(a), lb = strlen(b);
  auto* out = static_cast<char*>(mem_alloc(la + lb + 1));
  if (!out) return nullptr;
  size_t n = 0;
  for (const char* piece : {a, b}) {
    for (const char* p = piece; *p; p++) {
      char c = *p == '\\' ? '/' : *p;
      if (c == '/' && n > 0 && out[n - 1] == '/') continue;
      out[n++] = c;
    }
  }
  out[n] = 0;
  return out;
}

const char* vfs_search_dir(int i) {
  if (!search_dirs_built) build_search_dirs();
  return i >= 0 && i < search_dir_count ? search_dirs[i] : nullptr;
}

void vfs_set_search_dirs(const char* const* dirs, int count) {
  vfs_shutdown();
  search_dirs_built = true;
  for (int i = 0; dirs && i < count; i++) add_search_dir(dirs[i]);
}

void vfs_set_loading_tick(void (*tick)()) { loading_tick = tick; }

void vfs_loading_tick() {
  if (loading_tick) loading_tick();
}

VfsFile* vfs_open_stream(FILE* stream, int64_t base, int32_t length, int compressed, int scrambled) {
  auto* file = static_cast<VfsFile*>(mem_calloc(1, sizeof(VfsFile)));
  if (!file) {
    fclose(stream);
    return nullptr;
  }
  file->file = stream;
  file->base = base;
  file->length = length;
  file->position = 0;
  file->pushback = -1;
  file->compressed = compressed;
  file->scrambled = scrambled;
  if (scrambled) {
    file->scramble = scram_open(stream, length == VFS_LENGTH_MAX ? -1 : length);
    if (!file->scramble) {
      vfs_close(file);
      return nullptr;
    }
  }
  if (compressed && !gz_start(file)) {
    vfs_close(file);
    return nullptr;
  }
  return file;
}

int vfs_stored_read(VfsFile* file, uint8_t* buffer, int n) {
  if (file->scrambled) return scram_read(file->scramble, buffer, n);
  return int(fread(buffer, 1, size_t(n), file->file));
}

VfsFile* vfs_open(const char* name, const char* mode) {
  if (!name || !mode) return nullptr;
  if (name[0] != '@') return open_path(name, mode);
  const char* data_name = name + 1;
  // A candidate longer than the name buffer fails instead of opening a truncated name.
  char path[VFS_NAME_MAX + 1];
  const char* stdio_mode = mode[0] == '~' ? mode + 1 : mode;
  const bool reading = is_reading_mode(stdio_mode);
  if (reading && read_shipped_only(data_name)) return vfs_open_shipped(name);
  // Writes land in the home directory only: one that fails there must not fall through to a
  // data directory (the program's own, or the shipped data).
  for (int i = 0; vfs_search_dir(i) && (reading || i == 0); i++) {
    int written = snprintf(path, sizeof path, "%s%s", vfs_search_dir(i), data_name);
    if (written < 0 || written > VFS_NAME_MAX) continue;
    VfsFile* file = open_path(path, mode);
    if (file) return file;
  }
  if (!reading || !vfs_index_built()) return nullptr;
  return vfs_index_open(data_name);
}

void vfs_close(VfsFile* file) {
  if (!file) return;
  if (file->inflater_started) inflateEnd(&file->inflater);
  if (file->scramble) scram_close(file->scramble);
  if (file->file) fclose(file->file);
  mem_free(file);
}

int vfs_getc(VfsFile* file) {
  if (file->pushback >= 0) {
    int c = file->pushback;
    file->pushback = -1;
    return c;
  }
  uint8_t byte;
  return take(file, &byte, 1) == 1 ? byte : -1;
}

int vfs_peekc(VfsFile* file) {
  if (file->pushback < 0) {
    uint8_t byte;
    if (take(file, &byte, 1) == 1) file->pushback = byte;
  }
  return file->pushback;
}

char* vfs_gets(VfsFile* file, char* buffer, int n) {
  if (n < 1) return nullptr;
  int count = 0;
  while (count < n - 1) {
    int c = vfs_getc(file);
    if (c < 0) break;
    buffer[count++] = char(c);
    if (c == '\n') break;
  }
  buffer[count] = 0;
  return count > 0 ? buffer : nullptr;
}

int vfs_read(VfsFile* file, void* buffer, int n) {
  if (n <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int count = 0;
  // The peeked byte counts toward n, so the caller's buffer is never overrun.
  if (file->pushback >= 0) {
    out[count++] = uint8_t(file->pushback);
    file->pushback = -1;
  }
  while (count < n) {
    int got = take(file, out + count, n - count);
    if (got <= 0) break;
    count += got;
  }
  return count;
}

int vfs_seek(VfsFile* file, int32_t offset) {
  if (file->compressed || file->scrambled || offset < 0 || offset >= file->length) return 0;
  if (fseeko(file->file, off_t(file->base + offset), SEEK_SET) != 0) return 0;
  file->pushback = -1;
  file->position = offset;
  return 1;
}

int vfs_putc(VfsFile* file, int byte) { return putc(byte, file->file) != EOF; }

int vfs_puts(VfsFile* file, const char* text) { return fputs(text, file->file) >= 0 ? 0 : -1; }

int vfs_write(VfsFile* file, const void* data, int n) {
  if (n <= 0) return 0;
  return int(fwrite(data, 1, size_t(n), file->file));
}

int vfs_printf(VfsFile* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written = vfprintf(file->file, format, args);
  va_end(args);
  return written;
}

int vfs_flush(VfsFile* file) { return fflush(file->file); }

int vfs_rename(const char* from, const char* to) {
  char from_path[VFS_NAME_MAX + 1], to_path[VFS_NAME_MAX + 1];
  if (!from || !to || !vfs_home_path(from, from_path, sizeof from_path) ||
      !vfs_home_path(to, to_path, sizeof to_path))
    return 0;
  // rename replaces the target in one step, so a failed move never loses it.
  return rename(from_path, to_path) == 0;
}

int vfs_remove(const char* name) {
  char path[VFS_NAME_MAX + 1];
  if (!name || !vfs_home_path(name, path, sizeof path)) return 0;
  return remove(path) == 0;
}

VfsFile* vfs_open_shipped(const char* name) {
  if (!name || name[0] != '@') return nullptr;
  char path[VFS_NAME_MAX + 1];
  for (int i = 1; vfs_search_dir(i); i++) {
    int written = snprintf(path, sizeof path, "%s%s", vfs_search_dir(i), name + 1);
    if (written < 0 || written > VFS_NAME_MAX) continue;
    if (VfsFile* file = open_path(path, "rb")) return file;
  }
  if (!vfs_index_built()) vfs_file_list();
  return vfs_index_open(name + 1, vfs_search_dir(0));
}

int vfs_plain_name(const char* name) {
  return name && name[0] && !strpbrk(name, "/\\") && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

void vfs_read_shipped_only(const char* folder) {
  snprintf(shipped_only_folder, sizeof shipped_only_folder, "%s", folder ? folder : "");
}

int vfs_reads_shipped_only(const char* folder) {
  return folder && shipped_only_folder[0] && strcasecmp(folder, shipped_only_folder) == 0;
}

VfsHomeFile vfs_home_file_kind(const char* name) {
  char path[VFS_NAME_MAX + 1];
  struct stat info;
  if (!name || !vfs_home_path(name, path, sizeof path) || lstat(path, &info) != 0) return VFS_HOME_MISSING;
  // A link to a regular file is the user's own arrangement; it is read and replaced as a file.
  if (S_ISLNK(info.st_mode) && stat(path, &info) != 0) return VFS_HOME_OTHER;
  return S_ISREG(info.st_mode) ? VFS_HOME_REGULAR : VFS_HOME_OTHER;
}

int vfs_keep_unreadable(const char* name, const char* why) {
  char path[VFS_NAME_MAX + 1], kept[VFS_NAME_MAX + 16];
  if (!name || !vfs_home_path(name, path, sizeof path)) return 0;
  snprintf(kept, sizeof kept, "%s.unreadable", path);
  // Moved, not copied: a file that cannot even be opened is kept as it was.
  const bool ok = rename(path, kept) == 0;
  if (ok) vant_log("%s could not be read whole (%s): it is kept as %s\n", path, why, kept);
  else vant_log("%s could not be read whole (%s), and could not be kept as %s\n", path, why, kept);
  return ok;
}

int vfs_keep_copy(const char* name) {
  char path[VFS_NAME_MAX + 1];
  if (!name || !vfs_home_path(name, path, sizeof path) || strlen(path) > size_t(VFS_BACKUP_PATH_MAX)) return 0;
  char kept[BACKUP_NAME_MAX];
  const int ok = make_backup(path, kept);
  if (ok) vant_log("%s is kept as %s\n", path, kept);
  else vant_log("%s could not be kept as a numbered copy\n", path);
  return ok;
}

const char* vfs_replace_refusal(const char* name) {
  char path[VFS_NAME_MAX + 1];
  if (!name || !vfs_home_path(name, path, sizeof path)) return "no home directory";
  switch (vfs_home_file_kind(name)) {
    case VFS_HOME_OTHER: return "not a regular file";
    case VFS_HOME_REGULAR: return access(path, W_OK) == 0 ? nullptr : "read-only";
    case VFS_HOME_MISSING: break;
  }
  return nullptr;
}

int vfs_close_written(VfsFile* file) {
  if (!file) return 0;
  bool ok = file->file && fflush(file->file) == 0 && !ferror(file->file);
  if (file->file) ok = fclose(file->file) == 0 && ok;
  file->file = nullptr;
  vfs_close(file);
  return ok;
}

namespace {

// Which member of the archive differs from the build's table, or null when none does.
const char* damaged_member(FILE* stream, const std::vector<SafMember>& found, const GameDataMember* members,
                           int member_count, char* why, size_t why_size) {
  if (found.size() != size_t(member_count)) {
    snprintf(why, why_size, "it holds %zu members instead of %d", found.size(), member_count);
    return why;
  }
  for (size_t i = 0; i < found.size(); i++) {
    const GameDataMember& expected = members[i];
    uint8_t digest[DIGEST_SIZE];
    if (found[i].name != expected.name || found[i].size != expected.size || !saf_member_digest(stream, found[i], digest) ||
        !digest_equals_hex(expected.digest_hex, digest)) {
      snprintf(why, why_size, "'%.60s' is not the one this game was built with", expected.name);
      return why;
    }
  }
  return nullptr;
}

}  // namespace

int vfs_find_game_data(const char* expected_digest_hex, char* problem, int problem_size,
                       const GameDataMember* members, int member_count) {
  if (problem && problem_size > 0) problem[0] = 0;
  const char* home = vfs_search_dir(0);
  if (home) {
    make_directories(home);
    vant_log("VANT_LOGFILE=%slastlog.txt", home);
  }
  for (int i = 0; vfs_search_dir(i); i++) {
    char* path = path_join(vfs_search_dir(i), "zzzz.saf");
    FILE* stream = path ? fopen(path, "rb") : nullptr;
    mem_free(path);
    if (!stream) continue;
    Digest digest;
    digest_init(&digest);
    uint8_t piece[GAME_DATA_PIECE];
    for (int taken = 0; taken < GAME_DATA_DIGEST_BYTES; taken += GAME_DATA_PIECE) {
      size_t got = fread(piece, 1, sizeof piece, stream);
      digest_update(&digest, piece, got);
      if (got < sizeof piece) break;
    }
    if (!expected_digest_hex || !digest_equals_hex(expected_digest_hex, digest_final(&digest))) {
      fclose(stream);
      continue;
    }
    // The first MiB is the shipped one; the rest must at least be as long as its index says.
    struct stat info = {};
    std::vector<SafMember> found;
    SafProblem cut = {"", 0};
    const bool whole = fseeko(stream, 0, SEEK_SET) == 0 && fstat(fileno(stream), &info) == 0 &&
                       (saf_read_header(stream, info.st_size, &found, &cut) || cut.needed == 0);
    char why[128];
    const char* damage = whole && members ? damaged_member(stream, found, members, member_count, why, sizeof why) : nullptr;
    fclose(stream);
    if (whole && !damage) return 1;
    if (problem && problem_size > 0) {
      if (damage) snprintf(problem, size_t(problem_size), "zzzz.saf is damaged: %s", damage);
      else
        snprintf(problem, size_t(problem_size), "zzzz.saf is cut: %lld of %lld bytes", (long long)info.st_size,
                 (long long)cut.needed);
    }
    return 0;
  }
  return 0;
}

int vfs_open_home() {
  const char* home = vfs_search_dir(0);
  if (!home) return 0;
  make_directories(home);
  // The desktop opener wants the directory without its trailing "/".
  char dir[VFS_PATH_MAX + 1];
  int written = snprintf(dir, sizeof dir, "%s", home);
  if (written < 0 || written > VFS_PATH_MAX) return 0;
  if (written > 1 && dir[written - 1] == '/') dir[written - 1] = 0;
  struct stat info;
  if (stat(dir, &info) != 0 || !S_ISDIR(info.st_mode)) return 0;
  char opener[] = "xdg-open";
  char* argv[] = {opener, dir, nullptr};
  pid_t child;
  if (posix_spawnp(&child, opener, nullptr, nullptr, argv, environ) != 0) return 0;
  int status;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void vfs_shutdown() {
  shipped_only_folder[0] = 0;
  vfs_index_free();
  free_search_dirs();
}
