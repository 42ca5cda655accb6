/*
 * Fills a table with one function per document kind, which turns a document into the editor that
 * shows it. Each function takes a handle to the document and the dependencies an editor needs, and
 * passes both to that editor's own Open; the result is owned by the caller through a unique_ptr.
 * The functions capture nothing, so the table depends on no other object's lifetime.
 */
#include "ui/container/collection/editor.hpp"
#include "ui/container/env/editor.hpp"
#include "ui/container/graphql/graphql.hpp"
#include "ui/container/grpc/grpc.hpp"
#include "ui/container/http/http.hpp"
#include "ui/container/testcase/editor.hpp"
#include "ui/container/websocket/websocket.hpp"
#include "ui/doc_tabs.hpp"

namespace tavlen::ui {

// The program's document editors, one factory per kind. Each editor, once built, adds its
// factory here; a kind left empty opens as "no editor for … documents".
EditorFactories defaultEditors() {
  EditorFactories f;
  f.TestCase = [](const container::TestCasePtr& tc,
                  container::Deps deps) -> std::unique_ptr<container::Container> {
    // A null handle gives a null editor, because the next line dereferences it; the other
    // factories open with the same guard.
    if (!tc) return nullptr;
    return testcase::Open(*tc, std::move(deps));
  };
  // The HTTP, gRPC, WebSocket and GraphQL factories share one signature, so a function put in the
  // wrong slot still compiles and opens the wrong editor.
  f.HTTPRequest = [](const container::RequestPtr& req,
                     container::Deps deps) -> std::unique_ptr<container::Container> {
    if (!req) return nullptr;
    return container::httpc::Container::Open(*req, std::move(deps));
  };
  f.GRPCRequest = [](const container::RequestPtr& req,
                     container::Deps deps) -> std::unique_ptr<container::Container> {
    if (!req) return nullptr;
    return container::grpc::Container::Open(*req, std::move(deps));
  };
  f.WebSocketRequest = [](const container::RequestPtr& req,
                          container::Deps deps) -> std::unique_ptr<container::Container> {
    if (!req) return nullptr;
    return container::websocket::Container::Open(*req, std::move(deps));
  };
  f.Environment = [](const container::EnvironmentPtr& env,
                     container::Deps deps) -> std::unique_ptr<container::Container> {
    if (!env) return nullptr;
    return env::Open(*env, std::move(deps));
  };
  f.Collection = [](const container::CollectionPtr& col,
                    container::Deps deps) -> std::unique_ptr<container::Container> {
    if (!col) return nullptr;
    return collection::Open(*col, std::move(deps));
  };
  f.GraphQLRequest = [](const container::RequestPtr& req,
                        container::Deps deps) -> std::unique_ptr<container::Container> {
    if (!req) return nullptr;
    return container::graphql::Open(*req, std::move(deps));
  };
  return f;
}

}  // namespace tavlen::ui
