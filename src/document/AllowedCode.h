#pragma once

#include <QString>

namespace vesk {

class DataModel;

/// What of a document runs when vagrant reads its Vagrantfile or brings its machine up, as one
/// digest: the Ruby lines (preamble and additional commands), the provisioning script, the
/// synced folders and the box. Ports and names run nothing and are left out.
QString codeDigest(const DataModel& model);

/// The user's record of the code each document file has been allowed to run: code typed in a
/// Vesk window, or shown to the user and allowed. Kept per user, readable by the user alone.
namespace allowedCode {

/// Whether the document at `path` has been allowed to run the code with this digest.
bool isAllowed(const QString& path, const QString& digest);
/// Notes that the document at `path` may run the code with this digest (the newest thousand
/// documents are kept). Returns false when the record could not be written.
bool allow(const QString& path, const QString& digest);
/// Where the record is kept.
QString recordPath();

} // namespace allowedCode

} // namespace vesk
