#pragma once

// Sends the protobuf library's own messages (a string field that is not UTF-8, a parse it gave up on) to
// the client's log instead of stderr, where a windowed program's lines are lost. Idempotent; the business
// link calls it before its first message.
void RouteProtobufLog();
