// File upload to the game server: a file of "@outgoing/" offered, then streamed in pieces as
// reliable command texts once the server consents, and finally named.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "files/vfs.h"
#include "net/net.h"
#include "net/net_internal.h"

namespace {

// Nulling the handle lets file_send and file_send_poll tell whether a transfer is open.
void close_transfer(FileTransfer& t) {
  if (t.file) vfs_close(t.file);
  t.file = nullptr;
}

}  // namespace

// The argument text's first word is skipped and the rest is the name, which must be a single word
// of letters, digits, '_' and '.'. For example, "sendfile a.txt" opens "@outgoing/a.txt" and keeps
// "namefile a.txt" to send last.
void file_send(NetClient& c, const char* argument_text) {
  FileTransfer& t = c.transfer;
  const char* p = argument_text;
  while (isspace(static_cast<unsigned char>(*p))) p++;
  while (*p && !isspace(static_cast<unsigned char>(*p))) p++;
  while (isspace(static_cast<unsigned char>(*p))) p++;
  const char* name = p;
  for (const char* q = name; *q; q++) {
    if (!isalnum(static_cast<unsigned char>(*q)) && *q != '_' && *q != '.') {
      console_print("Filename may only contain alphanumeric characters, '_' or '.'");
      return;
    }
  }
  // The longer prefix bounds both the path and the closing text, so both fit in closing_text's
  // size.
  const size_t prefix = strlen("@outgoing/") > strlen("namefile ") ? strlen("@outgoing/")
                                                                    : strlen("namefile ");
  if (prefix + strlen(name) + 1 > sizeof t.closing_text) {
    console_print("Filename too long");
    return;
  }
  if (t.file) {
    close_transfer(t);
    console_print("Stopping previous transfer");
  }
  // Pieces wait until the server's "sendready" sets allowed again.
  t.allowed = false;
  char path[sizeof t.closing_text];
  snprintf(path, sizeof path, "@outgoing/%s", name);
  t.file = vfs_open(path, "rb");
  if (!t.file) {
    console_print("Can't open file");
    return;
  }
  snprintf(t.closing_text, sizeof t.closing_text, "namefile %s", name);
  // Zero lets the first piece go on the first poll after consent.
  t.next_piece_time = 0;
  net_send_reliable(c, SUB_COMMAND, "sendfile", 8);
  console_print("Sending file");
}

void file_send_ready(NetClient& c) { c.transfer.allowed = true; }

void file_send_denied(NetClient& c) {
  console_print("Send file denied");
  close_transfer(c.transfer);
  c.transfer.allowed = false;
}

void file_send_poll(NetClient& c) {
  FileTransfer& t = c.transfer;
  if (!t.allowed || !t.file) return;
  const double now = net_now(c);
  if (now < t.next_piece_time) return;
  // One piece goes out per interval: "sendpart -" followed by up to NET_FILE_PIECE file bytes.
  t.next_piece_time = now + NET_FILE_PIECE_INTERVAL;
  uint8_t piece[10 + NET_FILE_PIECE];
  memcpy(piece, "sendpart -", 10);
  const int n = vfs_read(t.file, piece + 10, NET_FILE_PIECE);
  if (n > 0) {
    net_send_reliable(c, SUB_COMMAND, piece, 10 + n);
    return;
  }
  // A read of zero or less ends the transfer, and the name text goes out as the last command.
  close_transfer(t);
  t.allowed = false;
  net_send_reliable(c, SUB_COMMAND, t.closing_text, static_cast<int>(strlen(t.closing_text)));
}
