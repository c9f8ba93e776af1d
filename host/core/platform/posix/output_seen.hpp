#pragma once

#include <string_view>

namespace expenses {

// Whether output written to descriptor `fd` reaches someone: a terminal, a pipe, a socket or a
// regular file. A closed descriptor, /dev/null (any device but a terminal) and the journal's
// stream are not seen. `journal_stream` is $JOURNAL_STREAM ("DEVICE:INODE", empty when unset):
// systemd connects a service's (and a desktop's programs') output to a socket it names so.
bool output_is_seen(int fd, std::string_view journal_stream);

}  // namespace expenses
