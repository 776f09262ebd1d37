// Planted in a copy of the game's page (inline, at the end of its head) by
// the browser tests, never in the site: one connection of a kind the page
// must never make, for the tests to show that their check of what the page
// asked for sees it. The page's address says which and where to:
// index.html?plant=KIND&to=HOST:PORT, the port one of the tests' traps.
// Every kind, and only the one asked for, points at that address (the query
// on a file of the site's own names it in its query).
(function () {
  'use strict';
  var query = new URLSearchParams(location.search);
  var kind = query.get('plant');
  var to = query.get('to');
  var url = 'http://' + to + '/planted-' + kind;

  function inHead(tag, attributes) {
    var element = document.createElement(tag);
    Object.keys(attributes).forEach(function (name) {
      element.setAttribute(name, attributes[name]);
    });
    document.head.appendChild(element);
  }
  function inBody(make) {
    document.addEventListener('DOMContentLoaded', function () {
      document.body.appendChild(make());
    });
  }
  function style(text) {
    var element = document.createElement('style');
    element.textContent = text;
    document.head.appendChild(element);
  }

  var plants = {
    fetch: function () {
      fetch(url).catch(function () {});
    },
    xhr: function () {
      var request = new XMLHttpRequest();
      request.open('GET', url);
      request.send();
    },
    // Late, as a page that waits for the tests to look away would.
    websocket: function () {
      window.addEventListener('load', function () {
        setTimeout(function () {
          new WebSocket('ws://' + to + '/planted-' + kind);
        }, 1000);
      });
    },
    eventsource: function () {
      new EventSource(url);
    },
    beacon: function () {
      navigator.sendBeacon(url, 'planted');
    },
    image: function () {
      new Image().src = url;
    },
    script: function () {
      inHead('script', { src: url });
    },
    stylesheet: function () {
      inHead('link', { rel: 'stylesheet', href: url });
    },
    'css-url': function () {
      style('body { background-image: url(' + url + '); }');
    },
    'css-import': function () {
      style('@import url(' + url + ');');
    },
    font: function () {
      style('@font-face { font-family: planted; src: url(' + url + '); }' +
            ' #planted-text { font-family: planted; }');
      inBody(function () {
        var text = document.createElement('span');
        text.id = 'planted-text';
        text.textContent = 'planted';
        return text;
      });
    },
    prefetch: function () {
      inHead('link', { rel: 'prefetch', href: url });
    },
    preload: function () {
      inHead('link', { rel: 'preload', href: url, as: 'fetch', crossorigin: 'anonymous' });
    },
    iframe: function () {
      inBody(function () {
        var frame = document.createElement('iframe');
        frame.src = url;
        return frame;
      });
    },
    media: function () {
      inBody(function () {
        var video = document.createElement('video');
        video.preload = 'auto';
        video.src = url;
        return video;
      });
    },
    // A worker's requests are its own, not the page's document's.
    worker: function () {
      var source = 'fetch(' + JSON.stringify(url) + ').catch(function () {});';
      new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
    },
    // STUN over UDP, TURN over TCP, both at the trap.
    webrtc: function () {
      var connection = new RTCPeerConnection({
        iceServers: [{ urls: 'stun:' + to }, {
          urls: 'turn:' + to + '?transport=tcp', username: 'planted', credential: 'planted',
        }],
      });
      connection.createDataChannel('planted');
      connection.createOffer().then(function (offer) {
        return connection.setLocalDescription(offer);
      });
    },
    // One of the site's own files, with what the page would tell its host
    // in the query: the address of the trap, for the test to know it by.
    'site-query': function () {
      fetch('manifest.webmanifest?event=start&to=' + to).catch(function () {});
    },
  };
  plants[kind]();
})();
