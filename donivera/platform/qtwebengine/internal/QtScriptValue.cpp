// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/qtwebengine/internal/QtScriptValue.h"

#include "donivera/platform/ScriptMessage.h"
#include "donivera/platform/internal/BoundedCopyScript.h"
#include "donivera/platform/internal/MessageBudget.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace donivera::platform::internal {
namespace {

ScriptValue convert(const QJsonValue& value, int depth) {
  if (depth > kMaxScriptDepth) {
    return {};
  }
  switch (value.type()) {
  case QJsonValue::Bool:
    return ScriptValue::boolean(value.toBool());
  case QJsonValue::Double:
    return ScriptValue::number(value.toDouble());
  case QJsonValue::String:
    return ScriptValue::text(value.toString().toStdString());
  case QJsonValue::Array: {
    const QJsonArray array = value.toArray();
    ScriptValue::Items items;
    items.reserve(std::size_t(array.size()));
    for (const QJsonValue& item : array) {
      items.push_back(convert(item, depth + 1));
    }
    return ScriptValue::list(std::move(items));
  }
  case QJsonValue::Object: {
    // A QJsonObject keeps its keys sorted, which is the order the WebKit backends give too.
    const QJsonObject object = value.toObject();
    ScriptValue::Entries entries;
    entries.reserve(std::size_t(object.size()));
    for (auto it = object.begin(); it != object.end(); ++it) {
      entries.emplace_back(it.key().toStdString(), convert(it.value(), depth + 1));
    }
    return ScriptValue::dictionary(std::move(entries));
  }
  case QJsonValue::Null:
  case QJsonValue::Undefined:
    break;
  }
  return {};
}

// More JSON than any message within the budget can take, escapes and punctuation included:
// past it the text is not even parsed.
constexpr qsizetype kMaxPostLength =
    qsizetype(6 * ScriptMessage::kMaxTextLength + 64 * ScriptMessage::kMaxValues);

} // namespace

ScriptValue scriptValueFromJson(const QJsonValue& value) {
  return convert(value, 0);
}

std::optional<ScriptValue> scriptValueFromPost(const QString& json) {
  if (json.size() > kMaxPostLength) {
    return std::nullopt;
  }
  const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
  if (!document.isArray() || document.array().size() != 1) {
    return std::nullopt;
  }
  // The page's copy keeps to the budget; a page that talks to the channel itself need not.
  ScriptValue value = convert(document.array().at(0), 0);
  if (!withinMessageBudget(value)) {
    return std::nullopt;
  }
  return value;
}

} // namespace donivera::platform::internal
