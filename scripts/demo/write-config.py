#!/usr/bin/env python3
"""Writes the configuration service's answer for the demonstration.

Usage: write-config.py PACKAGE_ZIP VERSION BASE_URL OUT_JSON
(environment: DEMO_LANGUAGE, the configured language, absent when unset)

The package address is BASE_URL/packages/<zip name>; its size and SHA-256 come
from the file. The images name the sample files that the launcher embeds
(/dev-assets/...), which resolve at the application's own origin.
"""
import hashlib
import json
import os
import sys


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, 'rb') as f:
        for block in iter(lambda: f.read(1 << 20), b''):
            h.update(block)
    return h.hexdigest()


def main():
    package, version, base_url, out = sys.argv[1:5]
    colors = lambda fill, text, border=None: {k: v for k, v in (('fill_bg', fill), ('border', border), ('text', text)) if v is not None}
    config = {
        'schema_version': 1,
        'game': {
            'id': 'velmora-demo',
            'name': 'Velmora Demo',
            'version': version,
            'package_url': f'{base_url}/packages/{os.path.basename(package)}',
            'package_size': os.path.getsize(package),
            'package_sha256': sha256_of(package),
            'executable': 'velmora-game',
        },
        'ui': {
            'assets': {
                'logo': '/dev-assets/logo.png',
                'background': '/dev-assets/background.jpg',
                'install_banner': '/dev-assets/install-banner.png',
            },
            'download_button': {
                'idle': colors('#ffd54f', '#1a1a1a', '#fff3c4'),
                'downloading': colors('#3b82f6', '#ffffff', '#93c5fd'),
                'paused': colors('#f59e0b', '#1a1a1a'),
                'error': colors('#ef4444', '#ffffff', '#fecaca'),
                'completed': colors('#22c55e', '#0b2912', '#bbf7d0'),
            },
            'progress_bar': {
                'idle': colors('#ffd54f', '#1a1a1a'),
                'downloading': colors('linear-gradient(90deg, #2563eb, #60a5fa)', '#ffffff', '#bfdbfe'),
                'paused': colors('#f59e0b', '#1a1a1a'),
                'completed': colors('#22c55e', '#0b2912'),
            },
        },
        'media_links': [
            {'type': 'chat', 'category': 'social', 'title': 'Community chat',
             'icon': '/dev-assets/icon-qq.png', 'url': f'{base_url}/'},
            {'type': 'email', 'category': 'support', 'title': 'Email support',
             'icon': '/dev-assets/icon-email.png', 'url': 'mailto:support@velmora.example'},
        ],
        'install': {
            'desktop_shortcut_default': True,
            'start_menu_shortcut_default': True,
            'auto_start_default': False,
            'launch_after_install_default': False,
        },
        'signature': 'demo',
    }
    # DEMO_LANGUAGE (zh, en, th, vi, ...) sets the configured language; unset
    # leaves the web view's language in charge.
    if os.environ.get('DEMO_LANGUAGE'):
        config['language'] = os.environ['DEMO_LANGUAGE']
    tmp = out + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        json.dump(config, f, ensure_ascii=False, indent=2)
        f.write('\n')
    os.replace(tmp, out)


if __name__ == '__main__':
    main()
