// title_marks.cpp: _TOWARI_LINE and _TOWARI_OWN_TITLE, each a title record.
#include "title_marks.h"

namespace towari::x11 {

TitleMarks::TitleMarks(XcbConnection& x) : x_(x) {
  // On a broken connection both atoms stay XCB_ATOM_NONE, so ok() is false and Send, Mark and
  // Unmark do nothing.
  if (!x_.ok()) return;
  line_ = x_.InternAtom("_TOWARI_LINE");
  own_ = x_.InternAtom("_TOWARI_OWN_TITLE");
}

TitleMarks::Cookies TitleMarks::Send(xcb_window_t w) {
  if (!ok()) return {};
  // The length counts 32-bit units: 65536 / 4 asks for 16384 of them.
  return {true, xcb_get_property(x_.get(), 0, w, line_, XCB_ATOM_STRING, 0, kMaxMarkBytes / 4),
          xcb_get_property(x_.get(), 0, w, own_, XCB_ATOM_STRING, 0, kMaxMarkBytes / 4)};
}

std::optional<TitleRecord> TitleMarks::Collect(const Cookies& cookies, const TitleRecord& now) {
  if (!cookies.sent) return std::nullopt;
  auto record = [&](xcb_get_property_cookie_t cookie) -> std::optional<TitleRecord> {
    auto reply = x_.Await<xcb_get_property_reply_t>(cookie.sequence);
    // A missing property has format 0; bytes left over mean a value above the limit, whose cut
    // record must not be parsed.
    if (!reply || reply->format != 8 || reply->bytes_after != 0) return std::nullopt;
    return ParseTitleRecord(
        std::string_view(static_cast<const char*>(xcb_get_property_value(reply.get())),
                         static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))));
  };
  const auto line = record(cookies.line);
  // Awaited even when the line won't match, so that its reply is not left queued in xcb.
  auto own = record(cookies.own);
  // Both properties must equal the marked line; once either was changed, the own mark may be out
  // of date.
  if (!line || *line != now) return std::nullopt;
  return own;
}

void TitleMarks::Mark(xcb_window_t w, const TitleRecord& line, const TitleRecord* own) {
  if (!ok()) return;
  auto put = [&](xcb_atom_t atom, const TitleRecord& record) {
    // Written in hex, two characters a byte: a long title is not even
    // formatted, since this runs while the server is held.
    const bool fits =
        2 * (record.net_wm_name.bytes.size() + record.wm_name.bytes.size()) <= kMaxMarkBytes;
    const std::string text = fits ? FormatTitleRecord(record) : std::string();
    // The record's header and type names count too: 32768 title bytes give exactly 65536 hex
    // digits and pass the first test, but not this one.
    if (!fits || text.size() > kMaxMarkBytes) {
      xcb_delete_property(x_.get(), w, atom);  // none is better than a stale one
      return;
    }
    xcb_change_property(x_.get(), XCB_PROP_MODE_REPLACE, w, atom, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(text.size()), text.data());
  };
  // The server takes requests in order, so the new line mark appears only after the own title it
  // vouches for.
  if (own) put(own_, *own);
  put(line_, line);
}

void TitleMarks::Unmark(xcb_window_t w) {
  if (!ok()) return;
  xcb_delete_property(x_.get(), w, line_);
  xcb_delete_property(x_.get(), w, own_);
}

}  // namespace towari::x11
