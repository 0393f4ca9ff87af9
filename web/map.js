// The viewer's map page. The viewer calls MapMoveToAuto(lon, lat, zoom) with
// the playing recording's position; the page centres the map there and moves
// the marker, and draws the whole track of the recording as a line.
(function () {
  'use strict';

  var TRACK_COLOR = '#e6007e';
  var state = { map: null, marker: null, track: null, tiles: null, moved: false,
                tileLoaded: false, trackLoads: 0 };
  window.qiranoMap = state;

  function notice(text) {
    var box = document.getElementById('notice');
    if (!box) return;
    box.textContent = text || '';
    box.hidden = !text;
  }

  function number(text) {
    var t = String(text === undefined || text === null ? '' : text).trim();
    return t === '' ? NaN : Number(t);
  }

  function getJson(name) {
    return fetch(name, { cache: 'no-store' }).then(function (r) {
      if (!r.ok) throw new Error(name + ': ' + r.status);
      return r.json();
    });
  }

  function validPoint(p) {
    return Array.isArray(p) && p.length >= 2 && isFinite(p[0]) && isFinite(p[1]) &&
           Math.abs(p[0]) <= 90 && Math.abs(p[1]) <= 180;
  }

  function drawTrack(points) {
    if (state.track) {
      state.track.remove();
      state.track = null;
    }
    var line = (points || []).filter(validPoint);
    if (line.length) {
      state.track = L.polyline(line, { color: TRACK_COLOR, weight: 4, opacity: 1,
                                       interactive: false }).addTo(state.map);
      // Until the first position arrives, the whole drive is in view.
      if (!state.moved) state.map.fitBounds(state.track.getBounds(), { padding: [24, 24],
                                                                       maxZoom: 16 });
    }
    state.trackLoads++;
  }

  function loadTrack() {
    return getJson('track.json').then(function (t) { drawTrack(t.points); }, function () {
      drawTrack([]);
    });
  }

  function useTiles(cfg) {
    if (!cfg || typeof cfg.tileUrl !== 'string' || cfg.tileUrl === '') return;
    state.tiles = L.tileLayer(cfg.tileUrl, {
      attribution: cfg.attribution || '',
      maxZoom: cfg.maxZoom || 19
    });
    state.tiles.on('tileload', function () {
      state.tileLoaded = true;
      notice('');
    });
    state.tiles.on('tileerror', function () {
      if (!state.tileLoaded) notice('지도 타일을 불러올 수 없습니다. 경로와 현재 위치만 표시합니다.');
    });
    state.tiles.addTo(state.map);
  }

  // MapMoveToAuto('127.12345', '37.12345', '9'): longitude first. The zoom is
  // taken on the first call, or the closer one that shows the whole track;
  // later calls keep the zoom the user chose.
  window.MapMoveToAuto = function (lon, lat, zoom) {
    if (!state.map) return false;
    var x = number(lon), y = number(lat), z = parseInt(zoom, 10);
    if (!isFinite(x) || !isFinite(y) || Math.abs(y) > 90 || Math.abs(x) > 180) return false;
    var here = L.latLng(y, x);
    if (state.moved || !isFinite(z)) {
      z = state.map.getZoom();
    } else {
      z = Math.max(0, Math.min(z, state.map.getMaxZoom()));
      if (state.track) z = Math.max(z, state.map.getZoom());
    }
    state.map.setView(here, z, { animate: false });
    state.moved = true;
    if (state.marker) {
      state.marker.setLatLng(here);
    } else {
      state.marker = L.marker(here, { keyboard: false, interactive: false }).addTo(state.map);
    }
    return true;
  };

  // The viewer calls this when another recording starts while the map is open.
  window.MapReloadTrack = function () {
    if (!state.map) return false;
    loadTrack();
    return true;
  };

  if (typeof L === 'undefined') {
    notice('지도 모듈(Leaflet)을 불러올 수 없습니다. libjs-leaflet 설치를 확인하십시오.');
    return;
  }
  state.map = L.map('map', { center: [20, 0], zoom: 2, worldCopyJump: true });
  L.control.scale({ imperial: false }).addTo(state.map);
  getJson('map.json').then(useTiles, function () {});
  loadTrack();
})();
