UPDATE pages SET page_type = 'markdown' WHERE page_type = 'canvas';
