/*
 * Builds the JavaScript that links the page to the host. A call leaves through invoke as a POST,
 * bytes as an octet stream and other arguments as JSON; a failed answer is thrown as text and an
 * empty one becomes null. Events come the other way: emit parses the payload and hands it to the
 * handlers that listen stored under the event's name. The script acts in the top frame only, and a
 * second run stops at its first check, so the listeners already stored are kept.
 */
#include "platform/bridge_script.hpp"

namespace velnor::platform {

namespace {

// Runs before any script of the page. Commands are POSTs to /ipc/<name> on the page's
// own origin; events arrive through __VELNOR_EMIT__, called by the host.
constexpr const char* kScript = R"JS((function () {
  'use strict';
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, '__VELNOR__')) return;
  var listeners = new Map();
  var nextId = 1;

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  function failureText(text) {
    try {
      var value = JSON.parse(text);
      return typeof value === 'string' ? value : JSON.stringify(value);
    } catch (e) {
      return text;
    }
  }

  async function invoke(command, args, options) {
    var headers = {};
    if (options && options.headers) {
      Object.keys(options.headers).forEach(function (key) {
        headers[key] = String(options.headers[key]);
      });
    }
    var body;
    if (isBytes(args)) {
      headers['Content-Type'] = 'application/octet-stream';
      body = args;
    } else {
      headers['Content-Type'] = 'application/json';
      body = JSON.stringify(args === undefined ? {} : args);
    }
    var response;
    try {
      response = await fetch('/ipc/' + encodeURIComponent(String(command)), {
        method: 'POST',
        headers: headers,
        body: body,
        cache: 'no-store',
      });
    } catch (e) {
      throw String((e && e.message) || e);
    }
    if (!response.ok) throw failureText(await response.text());
    var type = response.headers.get('Content-Type') || '';
    if (type.indexOf('application/octet-stream') === 0) {
      return new Uint8Array(await response.arrayBuffer());
    }
    var text = await response.text();
    return text === '' ? null : JSON.parse(text);
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('listen needs a handler');
    var id = nextId++;
    var name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    return Promise.resolve(function unlisten() {
      var set = listeners.get(name);
      if (set) set.delete(id);
    });
  }

  // The host sends every payload as JSON text: parsed here, never evaluated.
  function emit(event, payloadText) {
    if (typeof payloadText !== 'string') return;
    var payload;
    try {
      payload = JSON.parse(payloadText);
    } catch (e) {
      setTimeout(function () { throw e; });
      return;
    }
    var set = listeners.get(event);
    if (!set || set.size === 0) {
      // Nobody holds the window back: close it as asked.
      if (event === 'velnor://close-requested') invoke('plugin:window|destroy').catch(function () {});
      return;
    }
    Array.from(set.values()).forEach(function (handler) {
      try {
        handler({ event: event, payload: payload });
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    });
  }

  Object.defineProperty(window, '__VELNOR__', {
    value: Object.freeze({ invoke: invoke, listen: listen, os: '@OS@', endpoints: Object.freeze(@ENDPOINTS@) }),
    enumerable: false, configurable: false, writable: false,
  });
  Object.defineProperty(window, '__VELNOR_EMIT__', {
    value: emit, enumerable: false, configurable: false, writable: false,
  });
})();)JS";

}  // namespace

// Works on a copy of the template and fills each mark once, where it first occurs. Both marks must
// stay in kScript: without one, find gives npos and replace throws std::out_of_range.
std::string bridge_script(const std::string& os, const std::string& endpoints_json) {
  std::string script = kScript;
  const std::string mark = "@OS@";
  // The value lands between single quotes without escaping, so it must hold no quote, backslash or
  // line break: "linux" gives os: 'linux'.
  script.replace(script.find(mark), mark.size(), os);
  const std::string endpoints = "@ENDPOINTS@";
  // The search has to follow the first replacement, which moves the text: "linux" is one character
  // longer than its mark, so an offset taken earlier would be one short. The JSON goes in
  // unquoted, as an expression: the default gives Object.freeze({}).
  script.replace(script.find(endpoints), endpoints.size(), endpoints_json);
  return script;
}

}  // namespace velnor::platform
