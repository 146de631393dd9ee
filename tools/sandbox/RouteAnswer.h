// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Catalogue.h"

#include <optional>
#include <string>

namespace donivera::sandbox {

/// One answer as the routes make it, before faults touch it and it goes out.
struct RouteAnswer {
  static constexpr const char* kJsonType = "application/json; charset=utf-8";
  /// Deeper request bodies are refused before anything walks them: no request of ours nests
  /// more than three levels, and the JSON library recurses when it copies or writes a value.
  static constexpr int kMaxBodyDepth = 64;

  int status = 200;
  std::string body;
  std::string contentType = kJsonType;
  std::string requestId;
  std::string allow; // for 405

  void text(int s, std::string jsonText);
  void json(int s, const Json& j);
  void error(int s, const std::string& type, const std::string& message,
             Json fields = Json::object());
  void notFound();
  void wrongMethod(const std::string& allowed);

  /// The request body as JSON of any shape; otherwise this answers 400 and it gives nothing.
  std::optional<Json> jsonBody(const std::string& text);
  /// The request body as a JSON object; otherwise this answers 400 and it gives nothing.
  std::optional<Json> objectBody(const std::string& text);

  /// How deeply the JSON text nests arrays and objects, counted without parsing; stops counting
  /// past `limit`.
  static int nesting(const std::string& text, int limit);
  /// A JSON value as compact UTF-8 text, bad UTF-8 replaced.
  static std::string dump(const Json& j);
};

} // namespace donivera::sandbox
